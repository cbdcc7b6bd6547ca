// The prepared sides of a job's cards, kept until the printer's counter
// says they came out: a job the printer stopped sends again, after the fix,
// the cards that did not, though PAPPL hands each page over only once.
// The first ones stay in memory, taken over rather than copied; the rest go
// to an unnamed file in a private folder: a job may hold many cards of
// several megabytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "card/CardPages.h"
#include "platform/Fd.h"

namespace zelvo::app {

// What a job keeps in memory: the two sides of a card at the head's
// resolution.
inline constexpr std::size_t kKeptInMemory = std::size_t{4} << 20;

class KeptSides {
public:
    struct Side {
        Dispatch d;
        int page = 0;
        int length = 0, width = 0, height = 0;
        std::uint64_t offset = 0, size = 0;
        int held = -1;  // its place in memory; -1: in the file
    };

    // folder: where the unnamed file goes; everything in memory when it
    // cannot be made.
    explicit KeptSides(const std::string& folder, std::size_t inMemory = kKeptInMemory);

    // False when the side could not be kept (the disk is full).
    bool Keep(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width, int height);
    // The same, taking the bytes over (data is left empty) when the side
    // stays in memory.
    bool Take(const Dispatch& d, int page, std::vector<std::uint8_t>& data, int length, int width, int height);
    [[nodiscard]] const std::vector<Side>& Sides() const { return m_sides; }
    // The bytes of a side kept in memory; empty for one in the file.
    [[nodiscard]] std::span<const std::uint8_t> Held(const Side& side) const;
    // The bytes of one kept side, read into buffer; false on a read error.
    bool Load(const Side& side, std::vector<std::uint8_t>& buffer) const;

private:
    bool FitsInMemory(std::size_t size) const { return !m_file || m_heldBytes + size <= m_inMemory; }
    bool Write(std::span<const std::uint8_t> data);
    void Add(const Dispatch& d, int page, std::size_t size, int length, int width, int height, bool held);

    platform::UniqueFd m_file;
    std::size_t m_inMemory;
    std::vector<std::vector<std::uint8_t>> m_held;
    std::size_t m_heldBytes = 0;
    std::uint64_t m_end = 0;
    std::vector<Side> m_sides;
};

}  // namespace zelvo::app

// The prepared sides of a job's cards, kept until the printer's counter
// says they came out: a job the printer stopped sends again, after the fix,
// the cards that did not, though PAPPL hands each page over only once.
// They go to an unnamed file in a private folder, not to memory: a job may
// hold many cards of several megabytes each.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "card/CardPages.h"
#include "platform/Fd.h"

namespace zelvo::app {

class KeptSides {
public:
    struct Side {
        Dispatch d;
        int page = 0;
        int length = 0, width = 0, height = 0;
        std::uint64_t offset = 0, size = 0;
    };

    // folder: where the unnamed file goes; memory when it cannot be made.
    explicit KeptSides(const std::string& folder);

    // False when the side could not be kept (the disk is full).
    bool Keep(const Dispatch& d, int page, std::span<const std::uint8_t> data, int length, int width, int height);
    [[nodiscard]] const std::vector<Side>& Sides() const { return m_sides; }
    // The bytes of one kept side, read into buffer; false on a read error.
    bool Load(const Side& side, std::vector<std::uint8_t>& buffer) const;

private:
    platform::UniqueFd m_file;
    std::vector<std::uint8_t> m_memory;  // when there is no file
    std::uint64_t m_end = 0;
    std::vector<Side> m_sides;
};

}  // namespace zelvo::app

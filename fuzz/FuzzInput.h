// Helpers shared by the fuzz harnesses: every piece of input a parser sees
// lives in its own heap block of exactly its size, so a read one byte past
// the end lands in AddressSanitizer's red zone instead of the next field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace zfuzz {

class HeapCopy {
public:
    explicit HeapCopy(std::span<const std::uint8_t> bytes)
        : m_size(bytes.size()), m_data(std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size()))
    {
        std::copy(bytes.begin(), bytes.end(), m_data.get());
    }
    [[nodiscard]] std::span<const std::uint8_t> span() const { return {m_data.get(), m_size}; }
    [[nodiscard]] std::span<std::uint8_t> span() { return {m_data.get(), m_size}; }
    [[nodiscard]] std::string_view text() const { return {reinterpret_cast<const char*>(m_data.get()), m_size}; }

private:
    std::size_t m_size;
    std::unique_ptr<std::uint8_t[]> m_data;
};

// Consumes leading control bytes; reads as 0 once the input is used up.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_rest(bytes) { }
    std::uint8_t Byte()
    {
        if (m_rest.empty())
            return 0;
        const std::uint8_t b = m_rest.front();
        m_rest = m_rest.subspan(1);
        return b;
    }
    std::span<const std::uint8_t> Take(std::size_t n)
    {
        n = std::min(n, m_rest.size());
        const auto out = m_rest.first(n);
        m_rest = m_rest.subspan(n);
        return out;
    }
    [[nodiscard]] std::span<const std::uint8_t> Rest() const { return m_rest; }

private:
    std::span<const std::uint8_t> m_rest;
};

// Stops the run with a finding when a property the parser promises fails.
[[noreturn]] void Violation(const char* what);
inline void Check(bool ok, const char* what)
{
    if (!ok)
        Violation(what);
}

}  // namespace zfuzz

// Test helper: splits a "$PTS" frame into its parameter blocks and panels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::test {

struct ParsedFrame {
    bool ok = false;
    std::string error;
    std::uint32_t nLength = 0;
    // Each parameter block without its ESC.
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t paramEnd = 0;  // offset after the last block
    std::vector<std::uint8_t> data;  // offset 509 up to the CR

    // The block that starts with letter (and code, for panel blocks).
    const std::vector<std::uint8_t>* Find(std::uint8_t letter, int code = -1) const
    {
        for (const auto& b : blocks)
            if (b[0] == letter && (code < 0 || b[1] == code))
                return &b;
        return nullptr;
    }
};

inline std::uint32_t Be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline ParsedFrame ParseFrame(const std::vector<std::uint8_t>& f)
{
    ParsedFrame out;
    if (f.size() < 510 || f[0] != 0x1B || std::string(f.begin() + 1, f.begin() + 5) != "$PTS") {
        out.error = "bad start";
        return out;
    }
    out.nLength = Be32(f.data() + 5);
    if (out.nLength + 10 != f.size() || f.back() != 0x0D) {
        out.error = "length " + std::to_string(out.nLength) + " vs frame " + std::to_string(f.size());
        return out;
    }
    // Block sizes by leading letter; panel blocks are 13 bytes.
    std::size_t at = 9;
    while (at < 509 && f[at] == 0x1B) {
        const std::uint8_t letter = f[at + 1];
        std::size_t len = 0;
        switch (letter) {
        case 'P':
        case 0x43: len = 3; break;
        case 'R': len = 7; break;
        case 'F': len = 5; break;
        case 'O': len = 8; break;
        case 'T':
        case 'B': len = 13; break;
        default: out.error = "unknown block"; return out;
        }
        out.blocks.emplace_back(f.begin() + static_cast<long>(at + 1), f.begin() + static_cast<long>(at + 1 + len));
        at += 1 + len;
    }
    out.paramEnd = at;
    for (std::size_t i = at; i < 509; ++i)
        if (f[i] != 0) {
            out.error = "parameter area not zero-filled";
            return out;
        }
    out.data.assign(f.begin() + 509, f.end() - 1);
    out.ok = true;
    return out;
}

}  // namespace zelvo::test

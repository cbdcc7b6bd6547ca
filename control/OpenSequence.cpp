/*
 * Builds the fixed-size "$STT" payload for a firmware version and reads the printer's version
 * answer. It also makes the version-dependent choices: whether the date is sent, which colour
 * profile file applies, and where the profiles and the configuration live. The version from
 * ParseVersionAnswer is what the other functions branch on. An unknown version of -1 falls below
 * every threshold, so it gets the oldest table, no date, profile 2 for ribbon kind 1 and profile 1
 * otherwise.
 */
#include "platform/Number.h"
#include "control/OpenSequence.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/Folders.h"
#include "protocol/FrameBytes.h"

namespace zelvo {
namespace {

using Row = std::array<std::uint8_t, 32>;

constexpr std::array<std::uint8_t, 16> kA = {18, 36, 36, 48, 48, 72, 72, 80, 80, 3, 5, 9, 36, 48, 72, 72};
constexpr std::array<std::uint8_t, 16> kB = {3, 4, 5, 6, 6, 7, 7, 8, 8, 0, 1, 2, 5, 6, 7, 7};
constexpr std::array<std::uint8_t, 16> kC = {8, 7, 7, 6, 6, 5, 4, 3, 7, 8, 7, 6, 5, 3, 3, 3};
constexpr Row kE = {4, 6, 7, 5, 7, 6, 7, 8, 2, 0, 7, 5, 7, 6, 7, 8, 4, 6, 7, 5, 7, 6, 7, 8, 3, 1, 7, 5, 7, 6, 7, 8};

// Repeats a 16-byte half so that bytes 0..15 and 16..31 are equal.
constexpr Row Twice(const std::array<std::uint8_t, 16>& half)
{
    Row r{};
    for (std::size_t i = 0; i < 16; ++i)
        r[i] = r[i + 16] = half[i];
    return r;
}

// Alternates a and b across all 32 bytes: a at even indexes, b at odd ones.
constexpr Row Pairs(std::uint8_t a, std::uint8_t b)
{
    Row r{};
    for (std::size_t i = 0; i < 32; i += 2) {
        r[i] = a;
        r[i + 1] = b;
    }
    return r;
}

// Fixed row with x at indexes 7, 15, 23 and 31; the newest firmware puts 33, 29 and 25 there for
// its first three rows.
constexpr Row D(std::uint8_t x)
{
    return {48, 64, 64, 48, 64, 64, 64, x, 24, 6,  64, 48, 64, 64, 64, x,
            48, 64, 64, 48, 64, 64, 64, x, 48, 12, 64, 48, 64, 64, 64, x};
}

}  // namespace

// Writes four t1/t2 row pairs of 32 bytes each (256 bytes), then kRow4 (8), kTail (3), row5 (8)
// and kTail (3). That is 256 + 22 = 278 bytes, exactly kSttTableSize, so the copies fill out with
// no gap. Version 399 and later counts as newest, 234 to 398 as middle, and anything lower, -1
// included, as old.
void BuildSttPayload(int fwVersion, std::span<std::uint8_t, kSttTableSize> out)
{
    const bool newest = fwVersion >= 399;
    const bool middle = fwVersion >= 234 && !newest;

    std::array<Row, 4> t1{};
    std::array<Row, 4> t2{};
    for (std::size_t k = 0; k < 3; ++k) {
        t1[k] = newest ? D(k == 0 ? 33 : k == 1 ? 29 : 25) : Twice(kA);
        t2[k] = newest ? kE : Twice(kB);
    }
    // Only the fourth row pair and row 5 tell middle from old; rows 0..2 are the same for both.
    t1[3] = (middle || newest) ? Pairs(50, 67) : Pairs(36, 48);
    t2[3] = Twice(kC);

    constexpr std::array<std::uint8_t, 8> kRow4 = {60, 30, 10, 20, 30, 10, 10, 16};
    constexpr std::array<std::uint8_t, 8> kRow5Old = {80, 40, 80, 40, 80, 40, 80, 40};
    constexpr std::array<std::uint8_t, 8> kRow5 = {40, 40, 40, 40, 80, 80, 80, 80};
    constexpr std::array<std::uint8_t, 3> kTail = {4, 2, 2};

    auto it = out.begin();
    for (std::size_t k = 0; k < 4; ++k) {
        it = std::copy(t1[k].begin(), t1[k].end(), it);
        it = std::copy(t2[k].begin(), t2[k].end(), it);
    }
    it = std::copy(kRow4.begin(), kRow4.end(), it);
    it = std::copy(kTail.begin(), kTail.end(), it);
    const auto& row5 = (middle || newest) ? kRow5 : kRow5Old;
    it = std::copy(row5.begin(), row5.end(), it);
    // The last copy ends at out.end(), so its iterator is not kept.
    std::copy(kTail.begin(), kTail.end(), it);
}

VersionAnswer ParseVersionAnswer(std::span<const std::uint8_t> data)
{
    VersionAnswer v;
    // With under four bytes the defaults stay: empty text and version -1.
    if (data.size() < 4)
        return v;
    std::array<char, 9> text{};
    std::snprintf(text.data(), text.size(), "%02X%02X%02X%02X", data[0], data[1], data[2], data[3]);
    v.text = text.data();
    // The last three hex digits are read as a decimal number: firmware
    // "0234" is version 234, and a letter there stops the number.
    v.version = platform::ParseSaturatedInt(std::string_view(text.data() + 5, 3));
    // Bytes 4-5 and 6-7 are read as big-endian 16-bit numbers; each stays 0 when its bytes are
    // missing.
    if (data.size() >= 6)
        v.first = protocol::ReadBigEndian16(data.subspan(4));
    if (data.size() >= 8)
        v.second = protocol::ReadBigEndian16(data.subspan(6));
    return v;
}

bool DateWantedOnOpen(int v) { return (v >= 320 && v <= 398) || (v >= 420 && v <= 499); }
bool DateAcceptedByPrinter(int v) { return (v >= 320 && v <= 398) || v >= 420; }

// Later checks override earlier ones. Ribbon kind 1 at version 350 goes 2, then 3; at 400 it ends
// at 4. Ribbon kind 0 gives 8 for 300..308 and 7 from 309 on. Kinds outside 0..3, and versions
// under 300 for kinds other than 1, keep 1.
int PrinterProfileIndex(int ribbonKind, int v)
{
    int n = 1;
    if (ribbonKind == 1) {
        n = 2;
        if (v >= 300)
            n = 3;
        if (v >= 399)
            n = 4;
    } else if (ribbonKind == 2 || ribbonKind == 3) {
        if (v >= 300)
            n = 5;
        if (v >= 399)
            n = 6;
    } else if (ribbonKind == 0 && v >= 300) {
        n = v >= 309 ? 7 : 8;
    }
    return n;
}

const char* PrinterProfileName(int index)
{
    static constexpr std::array<const char*, 8> kNames = {
        "zelvo-printer-default.icc",       "zelvo-printer-ribbon1.icc",        "zelvo-printer-ribbon1-fw300.icc",
        "zelvo-printer-ribbon1-fw399.icc", "zelvo-printer-ribbon23-fw300.icc", "zelvo-printer-ribbon23-fw399.icc",
        "zelvo-printer-ribbon0-fw309.icc", "zelvo-printer-ribbon0-fw300.icc",
    };
    // Indexes out of range fall back to the default name; index n otherwise maps to entry n - 1.
    if (index < 1 || index > 8)
        return kNames[0];
    return kNames[static_cast<std::size_t>(index - 1)];
}

std::string ProfileFolder() { return platform::ModuleOrProgramFolder(kProfileModules); }

std::string ConfigFolder() { return platform::ConfigFolder(); }

}  // namespace zelvo

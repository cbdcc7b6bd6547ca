/*
 * Tests the decoder of "$PTS" card frames. Pts lays out a frame from lists of front and back
 * panels. The tests check the decoded card, that each spoiled field is refused with an error
 * naming it, that every truncated copy is refused, and the JSON view.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PtsDecode.h"

namespace vprinter {
namespace {

struct P {
    uint8_t code;
    std::vector<uint8_t> data;
};

// Starts with FF D8 and ends with FF D9, the JPEG start and end markers; n must be at least 4. The
// fill byte lets a test find each panel's data.
std::vector<uint8_t> Jpegish(uint8_t fill, size_t n)
{
    std::vector<uint8_t> d(n, fill);
    d[0] = 0xFF, d[1] = 0xD8, d[n - 2] = 0xFF, d[n - 1] = 0xD9;
    return d;
}

// A "$PTS" frame laid out the way the printer expects one.
std::vector<uint8_t> Pts(const std::vector<P>& front, const std::vector<P>& back)
{
    const bool two = !back.empty();
    // Bit 1 for a front overlay (code 0x10), bit 2 for a back overlay (code 0x90).
    uint8_t overlay = 0;
    for (auto& p : front)
        overlay |= p.code == 0x10 ? 1 : 0;
    for (auto& p : back)
        overlay |= p.code == 0x90 ? 2 : 0;
    std::vector<uint8_t> f{0x1B, '$', 'P', 'T', 'S', 0, 0, 0, 0};
    // Each block is ESC, a letter and its parameters, appended in the order called.
    auto block = [&](std::vector<uint8_t> b) {
        f.push_back(0x1B);
        f.insert(f.end(), b.begin(), b.end());
    };
    block({'P', 0, 0});
    block({'R', 0, 1, 0, 16, 0, 0});
    // Side mode (3 two-sided, 1 single) lands at byte 24 and the overlay flags at byte 25.
    block({'F', 0, uint8_t(two ? 3 : 1), overlay, 0});
    block({'C', 0xFF, 0});
    block({'O', 0, uint8_t(two ? 0x30 : 0), 0, 0, 0, 0, 0});
    // Each panel block is 14 bytes with ESC: letter, code, seven zeros, then the data size
    // big-endian. The first one's size ends at byte 53.
    auto panel = [&](uint8_t letter, const P& p) {
        const uint32_t n = uint32_t(p.data.size());
        block({letter, p.code, 0, 0, 0, 0, 0, 0, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    };
    for (auto& p : front)
        panel('T', p);
    if (two) {
        block({'O', 0x80, 0, 0, 0, 0, 0, 0});
        for (auto& p : back)
            panel('B', p);
    }
    // Zero pads the parameter area so panel data starts at 509.
    f.resize(509, 0);
    for (auto& p : front)
        f.insert(f.end(), p.data.begin(), p.data.end());
    for (auto& p : back)
        f.insert(f.end(), p.data.begin(), p.data.end());
    f.push_back(0x0D);
    // The length leaves out the 9 head bytes and CR: one 16-byte panel gives 509 + 16 + 1 = 526
    // bytes and length 516.
    const uint32_t len = uint32_t(f.size() - 10);
    f[5] = uint8_t(len >> 24), f[6] = uint8_t(len >> 16), f[7] = uint8_t(len >> 8), f[8] = uint8_t(len);
    return f;
}

std::vector<uint8_t> TwoSided()
{
    // Front 40 + 30 + 20 and back 25 + 10 bytes, filled 1 to 5, with an overlay on each side so
    // the flags are 3.
    return Pts({{0x00, Jpegish(1, 40)}, {0x0B, Jpegish(2, 30)}, {0x10, Jpegish(3, 20)}},
               {{0x80, Jpegish(4, 25)}, {0x90, Jpegish(5, 10)}});
}

TEST(DecodePts, SingleSidedMonoCard)
{
    const auto f = Pts({{0x20, Jpegish(9, 16)}}, {});
    const PtsCard c = DecodePts(f);
    ASSERT_TRUE(c.ok) << (c.errors.empty() ? "" : c.errors[0]);
    EXPECT_FALSE(c.twoSided);
    EXPECT_EQ(c.cardHigh, 16);
    ASSERT_EQ(c.panels.size(), 1u);
    // Panel data starts right after the padded parameter area.
    EXPECT_EQ(c.panels[0].offset, 509u);
    EXPECT_EQ(c.panels[0].size, 16u);
    EXPECT_EQ(c.nLength, 516u);
    // The first panel block sits where the printer looks for it.
    EXPECT_EQ(c.blocks.at(5).offset, 41u);
}

TEST(DecodePts, TwoSidedPanelsInDataOrder)
{
    const auto f = TwoSided();
    const PtsCard c = DecodePts(f);
    ASSERT_TRUE(c.ok) << (c.errors.empty() ? "" : c.errors[0]);
    EXPECT_TRUE(c.twoSided);
    EXPECT_EQ(c.overlayFlags, 3);
    ASSERT_EQ(c.panels.size(), 5u);
    const size_t sizes[] = {40, 30, 20, 25, 10};
    size_t at = 509;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(c.panels[i].offset, at);
        // at + 2 is the first fill byte after FF D8, equal to i + 1.
        EXPECT_EQ(f[at + 2], uint8_t(i + 1)) << "panel " << i << " data";
        at += sizes[i];
    }
    EXPECT_EQ(c.panels[4].side, Side::Back);
    EXPECT_EQ(c.panels[4].kind, PanelKind::Overlay);
}

TEST(DecodePts, RefusesBrokenFrames)
{
    // Each case spoils one field of a good frame. Byte 8 is the length's low byte and 53 the first
    // panel's size. Bytes 56 and 70 are the codes of the second and third front panels.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    } cases[] = {
        {"nLength", [](auto& f) { f[8] ^= 1; }},
        {"CR", [](auto& f) { f.back() = 0; }},
        {"panel sizes", [](auto& f) { f[53] += 1; }},  // front colour size
        {"overlay flags", [](auto& f) { f[25] = 1; }},  // DataMode P3
        {"side mode", [](auto& f) { f[24] = 1; }},  // DataMode P2
        {"expected", [](auto& f) { f[10] = 'R'; }},  // SOP letter
        {"out of order", [](auto& f) { std::swap(f[56], f[70]); }},  // front K and O codes
        {"parameter area", [](auto& f) { f[400] = 7; }},  // junk before 509
        {"ESC $PTS", [](auto& f) { f[4] = 'X'; }},
    };
    for (const auto& c : cases) {
        auto f = TwoSided();
        c.spoil(f);
        const PtsCard card = DecodePts(f);
        EXPECT_FALSE(card.ok) << c.what;
        bool named = false;
        for (const auto& e : card.errors)
            named |= e.find(c.what) != std::string::npos;
        EXPECT_TRUE(named) << c.what << ": " << (card.errors.empty() ? "no error" : card.errors[0]);
    }
}

// Every prefix length from 0 up to one short of the whole frame.
TEST(DecodePts, EveryCutFrameIsRefusedWithoutReadingPastIt)
{
    const auto f = TwoSided();
    for (size_t n = 0; n < f.size(); ++n) {
        // A copy of exactly n bytes, so a read past the end is caught by ASan.
        std::vector<uint8_t> cut(f.begin(), f.begin() + long(n));
        EXPECT_FALSE(DecodePts(cut).ok) << n;
    }
}

TEST(DecodePts, JsonNamesTheBlocks)
{
    const std::string j = PtsCardToJson(DecodePts(TwoSided()));
    EXPECT_NE(j.find("\"ok\": true"), std::string::npos);
    // The B letter sits at 92: 9 head bytes, then P 4, R 8, F 6, C 4, O 9, three T blocks of 14
    // and the second O of 9 bring ESC to 91.
    EXPECT_NE(j.find("{\"letter\": \"B\", \"offset\": 92, \"bytes\": \"42 80 00"), std::string::npos) << j;
    EXPECT_NE(j.find("\"side\": \"back\", \"kind\": \"overlay\""), std::string::npos);
}

}  // namespace
}  // namespace vprinter

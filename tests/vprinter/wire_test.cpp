/*
 * Tests that FrameReader splits a byte stream into the same frames however it is chunked, skips
 * and counts junk, flags frames whose last byte is not CR, and drops headers whose length exceeds
 * its limit. They also pin the exact bytes BuildAnswer lays out.
 */
#include <gtest/gtest.h>

#include "Wire.h"

namespace vprinter {
namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(FrameReader, SameFramesWhateverTheChunking)
{
    std::vector<uint8_t> stream = BuildFrame("$PJS");
    const auto pl = Bytes({1, 2, 3});
    const auto f2 = BuildFrame("!DFW", pl);
    stream.insert(stream.end(), f2.begin(), f2.end());
    // Every split point from 0 to the full size is tried, including an empty first or second feed,
    // so a boundary falls inside each header field and the payload.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameReader r;
        std::vector<Frame> out;
        r.Feed(std::span(stream).first(cut), out);
        r.Feed(std::span(stream).subspan(cut), out);
        ASSERT_EQ(out.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(out[0].code, "$PJS");
        EXPECT_TRUE(out[0].payload().empty());
        EXPECT_EQ(out[1].code, "!DFW");
        EXPECT_EQ(std::vector<uint8_t>(out[1].payload().begin(), out[1].payload().end()), pl);
        EXPECT_TRUE(out[1].crOk);
        EXPECT_EQ(r.junk(), 0u);
    }
}

TEST(FrameReader, JunkMissingCrAndAbsurdLengths)
{
    FrameReader r(1000);
    std::vector<Frame> out;
    // Junk before a frame, a frame whose last byte is not CR, a header that
    // announces more than the limit, then a good frame.
    auto s = Bytes({'x', 'y', 0x1B, '!', 'G', 'V', 'T', 0, 0, 0, 0, 'Z'});
    const auto huge = Bytes({0x1B, '$', 'P', 'T', 'S', 0x7F, 0xFF, 0xFF, 0xFF});
    s.insert(s.end(), huge.begin(), huge.end());
    const auto good = BuildFrame("!CSS");
    s.insert(s.end(), good.begin(), good.end());
    r.Feed(s, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].code, "!GVT");
    EXPECT_FALSE(out[0].crOk);
    EXPECT_EQ(out[1].code, "!CSS");
    EXPECT_TRUE(out[1].crOk);
    // The expected junk is the two stray bytes plus all nine bytes of the header that announced a
    // length over the limit of 1000.
    EXPECT_EQ(r.junk(), 2u + huge.size());
}

TEST(Wire, AnswerLayout)
{
    const auto data = Bytes({0x00, 0x00, 0x03, 0x00});
    // ESC, code, two status bytes (00 06 for kStatusAck), a big-endian length of 4, the data, then
    // CR; with no data the length field is zero.
    EXPECT_EQ(BuildAnswer("!GVT", kStatusAck, data),
              Bytes({0x1B, '!', 'G', 'V', 'T', 0x00, 0x06, 0, 0, 0, 4, 0, 0, 3, 0, 0x0D}));
    EXPECT_EQ(BuildAnswer("$PJS", 0x80FB), Bytes({0x1B, '$', 'P', 'J', 'S', 0x80, 0xFB, 0, 0, 0, 0, 0x0D}));
}

}  // namespace
}  // namespace vprinter

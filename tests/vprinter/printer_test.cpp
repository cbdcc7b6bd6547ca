/*
 * Tests the virtual printer's command handling: fault rules parsed from text and what they do to
 * status, shape and timing of answers, the job state around cards, identity answers and the
 * firmware update sequence. Each test sends frames built by F to Handle with a time in
 * milliseconds. It then checks the joined reply bytes or the reply's status.
 */
#include <gtest/gtest.h>

#include "Faults.h"
#include "Printer.h"

namespace vprinter {
namespace {

Frame F(const std::string& code, std::vector<uint8_t> payload = {})
{
    FrameReader r;
    std::vector<Frame> out;
    r.Feed(BuildFrame(code, payload), out);
    return out.at(0);
}

std::vector<uint8_t> Joined(const Reply& r)
{
    std::vector<uint8_t> all;
    for (const auto& p : r.pieces)
        all.insert(all.end(), p.bytes.begin(), p.bytes.end());
    return all;
}

// A spec that does not parse fails the test through EXPECT, but its rule is still added.
PrinterConfig WithFaults(std::initializer_list<const char*> specs)
{
    PrinterConfig c;
    for (const char* s : specs) {
        FaultRule r;
        std::string err;
        EXPECT_TRUE(ParseFault(s, r, err)) << s << ": " << err;
        c.faults.push_back(r);
    }
    return c;
}

TEST(ParseFault, AcceptsAndRefuses)
{
    // Specs take code:action with an optional @n or @n+. Codes need their leading sign, error
    // codes must lie in 1 to 255, echo needs four characters and occurrences start at 1.
    struct Case {
        const char* spec;
        bool ok;
    } cases[] = {
        {"$PJS:none", true},     {"$PJS:none@1", true},  {"*:fill=3", true},       {"!GVT:error=0x21", true},
        {"*:split=4,100", true}, {"!CSS:late@2+", true}, {"!GVT:echo=XXXX", true}, {"$PJS", false},
        {"PJS:none", false},     {"$PJS:boom", false},   {"$PJS:error=0", false},  {"$PJS:error=256", false},
        {"$PJS:echo=AB", false}, {"$PJS:none@0", false}, {"$PJS:delay=x", false},
    };
    for (const auto& c : cases) {
        FaultRule r;
        std::string err;
        EXPECT_EQ(ParseFault(c.spec, r, err), c.ok) << c.spec;
    }
}

TEST(Printer, StatusFaults)
{
    struct Case {
        const char* spec;
        std::vector<uint8_t> head;  // status bytes and length
    } cases[] = {
        {"!GVT:nak", {0x00, 0x15, 0, 0, 0, 0}},
        {"!GVT:busy", {0x80, 0xFB, 0, 0, 0, 0}},
        {"!GVT:error=0x21", {0x80, 0x21, 0, 0, 0, 0}},
        {"!CRS:nak", {0x00, 0x06, 0, 0, 0, 8}},  // another command's fault leaves "!GVT" alone
    };
    for (const auto& c : cases) {
        Printer p(WithFaults({c.spec}));
        const auto a = Joined(p.Handle(F("!GVT"), 0));
        ASSERT_GE(a.size(), 12u) << c.spec;
        // Bytes 5 to 10 are the two status bytes and the four length bytes; a plain "!GVT"
        // acknowledges with 8 data bytes.
        EXPECT_EQ(std::vector<uint8_t>(a.begin() + 5, a.begin() + 11), c.head) << c.spec;
    }
}

TEST(Printer, ShapeFaults)
{
    const auto clean = BuildAnswer("!CSS", kStatusAck);
    {
        Printer p(WithFaults({"!CSS:none"}));
        const Reply r = p.Handle(F("!CSS"), 0);
        EXPECT_FALSE(r.answered);
        EXPECT_TRUE(r.pieces.empty());
    }
    {
        // fill=3 puts three 'w' bytes ahead of the answer, and split gives three pieces. The last
        // delay is 50 + 2 × 700 = 1450.
        Printer p(WithFaults({"*:fill=3", "*:split=3,700", "*:delay=50"}));
        const Reply r = p.Handle(F("!CSS"), 0);
        ASSERT_EQ(r.pieces.size(), 3u);
        EXPECT_EQ(r.pieces[0].delayMs, 50);
        EXPECT_EQ(r.pieces[2].delayMs, 1450);
        auto want = std::vector<uint8_t>{'w', 'w', 'w'};
        want.insert(want.end(), clean.begin(), clean.end());
        EXPECT_EQ(Joined(r), want);
    }
    {
        Printer p(WithFaults({"!CSS:echo=XXXX"}));
        auto want = clean;
        // echo overwrites the four code bytes after ESC.
        std::copy_n("XXXX", 4, want.begin() + 1);
        EXPECT_EQ(Joined(p.Handle(F("!CSS"), 0)), want);
    }
    {
        // The late answer is the one the printer gave to the command before.
        Printer p(WithFaults({"!CSS:late"}));
        const auto gvt = Joined(p.Handle(F("!GVT"), 0));
        auto want = gvt;
        want.insert(want.end(), clean.begin(), clean.end());
        EXPECT_EQ(Joined(p.Handle(F("!CSS"), 0)), want);
    }
}

TEST(Printer, OccurrenceSelectsTheFrame)
{
    // @2 matches only the second "$PJS"; @2+ matches every "!CSS" from the second on.
    Printer p(WithFaults({"$PJS:none@2", "!CSS:nak@2+"}));
    EXPECT_TRUE(p.Handle(F("$PJS"), 0).answered);
    EXPECT_FALSE(p.Handle(F("$PJS"), 0).answered);
    EXPECT_TRUE(p.Handle(F("$PJS"), 0).answered);
    EXPECT_EQ(p.Handle(F("!CSS"), 0).status, kStatusAck);
    EXPECT_EQ(p.Handle(F("!CSS"), 0).status, kStatusNak);
    EXPECT_EQ(p.Handle(F("!CSS"), 0).status, kStatusNak);
}

// Byte 11 is the first data byte after ESC, code, status and length.
uint8_t JobState(Printer& p) { return Joined(p.Handle(F("$PJS"), 0)).at(11); }

TEST(Printer, JobStateAfterCards)
{
    PrinterConfig c;
    // With busyPolls 2, the two polls after a card show 1 and the third shows 0; stuck keeps it at
    // 1.
    c.busyPolls = 2;
    c.jobNumber = 7;
    Printer p(c);
    EXPECT_EQ(JobState(p), 0);
    (void)p.Handle(F("$PTS", std::vector<uint8_t>(600)), 0);
    EXPECT_EQ(JobState(p), 1);
    EXPECT_EQ(JobState(p), 1);
    EXPECT_EQ(JobState(p), 0);
    EXPECT_EQ(Joined(p.Handle(F("$PJS"), 0)).at(12), 7);

    c.stuck = true;
    Printer stuck(c);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(JobState(stuck), 1);
}

TEST(Printer, IdentityAnswers)
{
    PrinterConfig c;
    c.ribbonCode = 53;
    c.ribbonKind = 2;
    c.serial = "AB123456";
    Printer p(c);
    // Strips the 11 head bytes and the closing CR.
    auto data = [&](const char* code) {
        const auto a = Joined(p.Handle(F(code), 0));
        return std::vector<uint8_t>(a.begin() + 11, a.end() - 1);
    };
    EXPECT_EQ(data("!GVT"), (std::vector<uint8_t>{0, 0, 3, 0, 0, 1, 0, 2}));
    EXPECT_EQ(data("!CRS"), (std::vector<uint8_t>{0, 53}));
    EXPECT_EQ(data("!LRM"), (std::vector<uint8_t>{2}));
    EXPECT_EQ(data("!GPS"), (std::vector<uint8_t>{'A', 'B', '1', '2', '3', '4', '5', '6'}));
    // A frame whose last byte is not CR is refused.
    Frame bad = F("!CSS");
    bad.crOk = false;
    EXPECT_EQ(p.Handle(bad, 0).status, kStatusNak);
}

std::vector<uint8_t> Dfs(Printer& p, int64_t t)
{
    const auto a = Joined(p.Handle(F("!DFS"), t));
    // First two data bytes: a phase, then a value reaching 50 halfway through phaseMs and 100 at
    // its end.
    return {a.at(11), a.at(12)};
}

TEST(Printer, FirmwareUpdateRunsInOrderAndOverTime)
{
    PrinterConfig c;
    c.phaseMs = 1000;
    Printer p(c);
    const std::vector<uint8_t> image{0xFF, 0xFF, 0x01};
    // A leading byte checked against the image that follows: 0x00 is refused, 0xFF, the low byte
    // of the sum, is accepted.
    std::vector<uint8_t> bad{0x00};
    bad.insert(bad.end(), image.begin(), image.end());
    std::vector<uint8_t> good{0xFF};  // 0xFF + 0xFF + 0x01 = 0x1FF
    good.insert(good.end(), image.begin(), image.end());

    // The steps must come in order: write, then erase, then "!DFD" only once the erase has run its
    // phaseMs.
    EXPECT_EQ(p.Handle(F("!DFE"), 0).status, kStatusNak);  // nothing to erase with
    EXPECT_EQ(p.Handle(F("!DFW", bad), 0).status, kStatusNak);
    EXPECT_EQ(p.Handle(F("!DFW", good), 0).status, kStatusAck);
    EXPECT_EQ(p.firmwareSize(), 3u);
    EXPECT_EQ(Dfs(p, 0), (std::vector<uint8_t>{1, 100}));
    EXPECT_EQ(p.Handle(F("!DFE"), 0).status, kStatusAck);
    EXPECT_EQ(Dfs(p, 500), (std::vector<uint8_t>{2, 50}));
    EXPECT_EQ(p.Handle(F("!DFD"), 500).status, kStatusNak);  // erase not finished
    EXPECT_EQ(Dfs(p, 1000), (std::vector<uint8_t>{2, 100}));
    EXPECT_EQ(p.Handle(F("!DFD"), 1000).status, kStatusAck);
    EXPECT_EQ(p.Handle(F("!DFV"), 2000).status, kStatusAck);
    EXPECT_EQ(Dfs(p, 3500), (std::vector<uint8_t>{4, 100}));
    // A restart after the verified image switches to newVersion.
    const Reply r = p.Handle(F("!DFR", {0}), 3500);
    EXPECT_TRUE(r.restart);
    EXPECT_EQ(p.version(), c.newVersion);

    // A restart without a verified image keeps the running version.
    Printer q(c);
    EXPECT_TRUE(q.Handle(F("!DFR", {0}), 0).restart);
    EXPECT_EQ(q.version(), c.version);
}

}  // namespace
}  // namespace vprinter

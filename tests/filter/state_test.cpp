/*
 * Checks four pieces of the card filter's printer handling. DescribeResult turns a printer code
 * into a severity, a state keyword and a message. WantsKorean picks the message language from
 * locale variables. StatusLines passes on only whole lines. ReadAnswer assembles one reply frame
 * from pieces. Each test runs a table of cases, so adding a case means adding a row.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/FakeHost.h"
#include "imaging/PrinterChannel.h"
#include "card/PrinterState.h"
#include "filter/StatusLines.h"

namespace {

using zelvo::DescribeResult;
using zelvo::Severity;
using zelvo::test::FakeHost;

TEST(PrinterState, CodesStopWarnOrWait)
{
    struct Case {
        int code;
        Severity severity;
        const char* reason;
        const char* text;
    };
    // Codes 0 and 12336 both count as success. Busy codes carry an empty reason, so they set no
    // printer-state keyword. Codes with no text of their own still stop the job as errors.
    const Case cases[] = {
        {0, Severity::Ok, "", "Success"},
        {12336, Severity::Ok, "", "Success"},
        {12, Severity::Error, "media-jam-error", "Card jammed"},
        {34, Severity::Error, "media-empty-error", "Card Input Timeout"},
        {188, Severity::Error, "media-empty-error", "Card Not Exist"},
        {36, Severity::Error, "marker-supply-empty-error", "Ribbon Finished"},
        {42, Severity::Error, "com.zelvo-incorrect-ribbon-error", "Incorrect Ribbon"},
        {10, Severity::Error, "cover-open-error", "TPH Module open"},
        {11, Severity::Error, "other-error", "TPH Up/Down Failure"},
        {9, Severity::Error, "other-error", "NACK"},
        {35, Severity::Warning, "marker-supply-low-warning", "Ribbon Near End"},
        {233, Severity::Warning, "com.zelvo-cleaning-warning", "CLEAN WARNING"},
        {251, Severity::Busy, "", "Printer already in use."},
        {3, Severity::Busy, "", "Working..."},
        // Codes without a text stop printing too: an unknown state is no success.
        {99, Severity::Error, "other-error", "Unknown Error"},
        {13872, Severity::Error, "other-error", "[MS] Track or Data Error"},
    };
    for (const auto& c : cases) {
        // Passing false selects the English texts, so every row's text is compared in English.
        const auto s = DescribeResult(c.code, false);
        EXPECT_EQ(s.severity, c.severity) << c.code;
        EXPECT_EQ(s.reason, c.reason) << c.code;
        EXPECT_EQ(s.text, c.text) << c.code;
    }
    // Passing true selects the Korean table. Code 19 keeps its English text there, and -1 falls to
    // the generic unknown-error text.
    EXPECT_EQ(DescribeResult(21, true).text, "매개변수 오류");
    EXPECT_EQ(DescribeResult(19, true).text, "I2C Timeout");
    EXPECT_EQ(DescribeResult(-1, true).text, "알 수 없는 오류 발생");
    // Every keyword given can be cleared by a later job.
    for (int code = -1; code < 300; ++code) {
        // Any keyword DescribeResult can report for a code from -1 to 299 must be listed by
        // PrinterStateReasons.
        const auto reason = DescribeResult(code, false).reason;
        if (!reason.empty()) {
            const auto all = zelvo::PrinterStateReasons();
            EXPECT_NE(std::find(all.begin(), all.end(), reason), all.end()) << code;
        }
    }
}

TEST(PrinterState, LanguageOfTheJob)
{
    struct Case {
        const char *all, *messages, *lang, *charset;
        bool korean;
    };
    // LC_ALL decides first, then LC_MESSAGES, then LANG, and an empty string is skipped as if
    // unset. Korean needs a Korean locale with a UTF-8 charset ("utf-8" or "UTF8") or no charset
    // at all. An "euc-kr" charset gives English.
    const Case cases[] = {
        {nullptr, nullptr, "ko_KR.UTF-8", "utf-8", true},
        {nullptr, nullptr, "ko", nullptr, true},
        {nullptr, nullptr, "en_US.UTF-8", "utf-8", false},
        {"C", nullptr, "ko_KR", nullptr, false},  // LC_ALL wins
        {"", "ko_KR", "en", "UTF8", true},  // an empty variable counts as unset
        {nullptr, nullptr, "ko_KR", "euc-kr", false},  // UTF-8 texts only
        {nullptr, nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zelvo::WantsKorean(c.all, c.messages, c.lang, c.charset), c.korean)
            << (c.lang ? c.lang : "-") << " " << (c.charset ? c.charset : "-");
}

TEST(StatusLines, OnlyWholeLinesAndStatusLinesStartFresh)
{
    struct Case {
        std::vector<const char*> in;
        std::string out;  // written while adding
        std::string atExit;  // written by Finish
    };
    // Add returns only completed lines and holds any unfinished tail. A status-prefixed piece that
    // follows plain unfinished text gets a newline before it (first and third cases). In the
    // second case the held text is itself a DEBUG: line, so the pieces join unchanged.
    const Case cases[] = {
        {{"Copy raster data...", "ERROR: Error reading raster data.\n"},
         "Copy raster data...\nERROR: Error reading raster data.\n",
         ""},
        {{"DEBUG: a ", "DEBUG: b\n"}, "DEBUG: a DEBUG: b\n", ""},  // not a status line: stays as written
        {{"[->]\n--------Processing", " more", "STATE: paused\n"},
         "[->]\n--------Processing more\nSTATE: paused\n",
         ""},
        {{"DEBUG: pending"}, "", "DEBUG: pending\n"},
        {{"INFO: a\nDEBUG: b"}, "INFO: a\n", "DEBUG: b\n"},
        {{"PAGE: 1 1\n", "ATTR: marker-levels=-3\n"}, "PAGE: 1 1\nATTR: marker-levels=-3\n", ""},
    };
    for (const auto& c : cases) {
        zelvo::StatusLines lines;
        std::string out;
        for (const char* t : c.in)
            out += lines.Add(t);
        EXPECT_EQ(out, c.out);
        // Finish flushes the held tail with a newline added, e.g. "DEBUG: pending" becomes "DEBUG:
        // pending\n".
        EXPECT_EQ(lines.Finish(), c.atExit);
        // A second Finish returns empty because the first one cleared the held tail.
        EXPECT_EQ(lines.Finish(), "");
    }
}

TEST(ReadAnswer, PiecesUntilTheFrameIsWhole)
{
    using Bytes = std::vector<std::uint8_t>;
    const Bytes whole = Ack("!GVT", {0, 0, 3, 0});
    const auto part = [&](std::size_t from, std::size_t to) { return Bytes(whole.begin() + from, whole.begin() + to); };
    // Two filler bytes followed by the first three bytes of the frame. The fourth case therefore
    // expects the count to include the fillers, n + 2.
    Bytes filler{'w', 'w'};
    filler.insert(filler.end(), whole.begin(), whole.begin() + 3);
    struct Case {
        std::vector<Bytes> pieces;
        bool nextAnswer;  // another answer waits behind these pieces
        long got;
    };
    const long n = static_cast<long>(whole.size());
    const Case cases[] = {
        {{whole}, true, n},
        {{part(0, 6), part(6, whole.size())}, true, n},
        {{part(0, 1), part(1, 11), part(11, whole.size())}, true, n},
        {{filler, part(3, whole.size())}, true, n + 2},
        // The limit passes with half a frame: what came is the answer.
        {{part(0, 5)}, false, 5},
        {{}, false, 0},
    };
    for (const auto& c : cases) {
        FakeHost host;
        for (const auto& p : c.pieces)
            host.answers.push_back(p);
        // A second answer queued behind the pieces proves that ReadAnswer stops at the end of its
        // own frame.
        if (c.nextAnswer)
            host.answers.push_back(Ack("$PJS"));
        std::array<std::uint8_t, 256> buf{};
        // The return value is the byte count. A cut frame returns what arrived (5), and no pieces
        // at all returns 0.
        EXPECT_EQ(zelvo::ReadAnswer(host, std::span(buf), std::chrono::seconds(5)), c.got);
        // The next exchange's answer is not taken.
        EXPECT_EQ(host.answers.size(), c.nextAnswer ? 1u : 0u);
    }
}

}  // namespace

namespace {

TEST(ReadAnswer, LateAnswersToEarlierCommandsAreDropped)
{
    using Bytes = std::vector<std::uint8_t>;
    const Bytes mine = Ack("!GPC", {0, 0, 0, 7});
    const Bytes late = Ack("$PJS", {0, 5});
    // Takes `a` by value so each join builds a fresh buffer.
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<Bytes> pieces;
        Bytes expected;  // what the read hands back
    };
    // Answers whose code differs from kCode are discarded, whether they arrive alone or in front
    // of ours in the same piece. An echo of "!XXX" is accepted in place of any code.
    const Case cases[] = {
        {"late answer in front, in the same piece", {join(late, mine)}, mine},
        {"late answer alone, then ours", {late, mine}, mine},
        {"two late answers", {join(late, Ack("!CSS")), mine}, mine},
        {"an echo of XXX answers anything", {Ack("!XXX")}, Ack("!XXX")},
        // Nothing of ours within the limit: nothing is taken for ours.
        {"only a late answer", {late}, {}},
    };
    static constexpr std::uint8_t kCode[] = {'!', 'G', 'P', 'C'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        for (const auto& p : c.pieces)
            host.answers.push_back(p);
        std::array<std::uint8_t, 256> buf{};
        const long n = zelvo::ReadAnswer(host, std::span(buf), std::chrono::milliseconds(50), kCode);
        // std::max turns a negative return into an empty slice, so a failed read compares equal to
        // the empty expectation.
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + std::max(n, 0L)), c.expected);
        // Late answers are consumed too, so none are left queued for the next exchange.
        EXPECT_TRUE(host.answers.empty());
    }
}

}  // namespace

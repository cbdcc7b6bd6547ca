#include <gtest/gtest.h>

#include <vector>

#include "card/CardEvidence.h"

namespace {

using zelvo::CardEvidence;
using zelvo::Finding;

// One look at the printer: cards handed to it so far, its counter, and
// what its job status said.
struct Look {
    int sent;
    std::int64_t counter;
    bool error = false;
    bool idle = false;
    // The printer holds none of the job's cards (after "$CPJ", or back from
    // being switched off).
    bool dropped = false;
};

struct Case {
    const char* what;
    std::vector<Look> looks;  // the job starts with no card out and the counter at 100
    Finding last;
    int out;  // cards proven out
    int next;  // the card to send next (after a stop: once resumed)
};

// Cards in doubt are out + 1 to the cards sent whenever the last finding is
// Missing, Short or Foreign: the job stops naming them.
TEST(CardEvidence, WhichCardsCameOut)
{
    const Case cases[] = {
        {"each card counted before the next goes", {{1, 101}, {2, 102}, {3, 103, false, true}}, Finding::AllOut, 3, 4},
        {"cards still on their way prove nothing", {{1, 100}, {2, 101}, {3, 101}}, Finding::InFlight, 0, 4},
        {"the printer catches up by the end", {{1, 100}, {2, 101}, {3, 103, false, true}}, Finding::AllOut, 3, 4},
        {"a jam shows: the cards counted came out, the next is the spoilt one",
         {{1, 101}, {2, 101}, {3, 101, true}},
         Finding::Stopped,
         1,
         2},
        {"the jam, then the printer drops what waits: nothing more counted",
         {{1, 101}, {2, 101}, {3, 101, true}, {3, 101, false, false, true}},
         Finding::Exact,
         1,
         2},
        {"a card came out after the jam before the cancel took: order no longer tells",
         {{1, 101}, {2, 101}, {3, 101, true}, {3, 102, false, false, true}},
         Finding::Short,
         1,
         2},
        {"a jam cleared before anyone asked: one short, which one cannot be told",
         {{1, 101}, {2, 101}, {3, 102}, {4, 103}, {5, 104, false, true}},
         Finding::Short,
         1,
         2},
        {"done and nothing of the last cards counted: all of them are missing",
         {{1, 101}, {2, 101}, {3, 101, false, true}},
         Finding::Missing,
         1,
         2},
        {"another host printed: more counted than the job had in the printer",
         {{1, 101}, {2, 104}},
         Finding::Foreign,
         1,
         2},
        {"another host printed while this job's cards were dropped",
         {{1, 101}, {3, 101, true}, {3, 105, false, false, true}},
         Finding::Foreign,
         1,
         2},
        {"a counter that went back (another printer, a reset) cannot tell",
         {{1, 101}, {2, 99}},
         Finding::Foreign,
         1,
         2},
        {"switched off after card 3 of 5: the printer came back with none of them",
         {{1, 101}, {2, 102}, {3, 103}, {5, 103, false, false, true}},
         Finding::Exact,
         3,
         4},
        {"switched off with every card out", {{1, 101}, {2, 102, false, false, true}}, Finding::AllOut, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CardEvidence e;
        e.Start(0, 100);
        Finding f = Finding::InFlight;
        int sent = 0;
        for (const Look& l : c.looks) {
            f = l.dropped ? e.Dropped(l.sent, l.counter) : e.Read(l.sent, l.counter, l.error, l.idle);
            sent = l.sent;
        }
        EXPECT_EQ(f, c.last);
        EXPECT_EQ(e.Out(), c.out);
        const bool stops = f == Finding::Missing || f == Finding::Short || f == Finding::Foreign;
        const int next = f == Finding::AllOut || f == Finding::InFlight ? sent + 1 : e.Out() + 1;
        EXPECT_EQ(next, c.next);
        if (stops) {
            EXPECT_LT(e.Out(), sent) << "cards in doubt: " << e.Out() + 1 << " to " << sent;
        }
    }
}

TEST(CardEvidence, AMovingCounterIsNoted)
{
    CardEvidence e;
    e.Start(0, 100);
    EXPECT_EQ(e.Read(1, 100, false, false), Finding::InFlight);
    EXPECT_FALSE(e.Moved());
    EXPECT_EQ(e.Read(1, 101, false, true), Finding::AllOut);
    EXPECT_TRUE(e.Moved());
    EXPECT_EQ(e.Base(), 101);
}

}  // namespace

// What the printer's card counter proves about a job's cards. Pure: the
// job steps hand it each reading of the counter with what they know at
// that moment, and it says which cards are known to be out. A card counts
// as out only when the readings prove it; where they cannot, the cards
// not proven out are in doubt and a person decides.
//
// What it assumes of the printer (a real printer must confirm it): the
// counter counts only cards that came out; cards come out in the order
// they were sent; a card that jams or meets the end of the ribbon never
// comes out and the cards behind it wait; "$CPJ" drops the waiting cards.
#pragma once

#include <cstdint>

namespace zelvo {

enum class Finding {
    InFlight,  // nothing new is proven: cards are still on their way
    AllOut,  // every card sent came out
    Stopped,  // the printer reports an error: the cards counted came out, the next one is the one it stopped on
    Exact,  // the printer holds none of the job's cards: the count says which came out
    Missing,  // the printer is done, nothing of the cards since Out() was counted: none of them came out
    Short,  // the printer is done and fewer came out than were sent: which ones, the count cannot tell
    Foreign,  // the counter moved by more than the job's cards (another host printed) or went back
};

class CardEvidence {
public:
    // Cards 1 to out are accounted for and none of the job's is in the
    // printer; counter is the card counter at that moment.
    void Start(int out, std::int64_t counter);
    // A reading while sent cards have been handed to the printer. error:
    // the printer reports an error now; idle: it reports no job in progress.
    Finding Read(int sent, std::int64_t counter, bool error, bool idle);
    // A reading once the printer holds none of the job's cards any more
    // (dropped by "$CPJ" or lost when it was switched off), so the cards
    // not counted out never will be.
    Finding Dropped(int sent, std::int64_t counter);

    // Cards proven out; the cards in doubt are Out() + 1 to the cards sent.
    [[nodiscard]] int Out() const { return m_out; }
    // The counter when the cards up to Out() were out.
    [[nodiscard]] std::int64_t Base() const { return m_base; }
    // Whether the counter ever moved during the job.
    [[nodiscard]] bool Moved() const { return m_moved; }

private:
    int m_out = 0;
    std::int64_t m_base = -1;
    std::int64_t m_last = -1;
    bool m_moved = false;
    // The printer reported an error and the counter then said which card it
    // stopped on: a card counted after that was not the next in line.
    bool m_stoppedOn = false;
};

}  // namespace zelvo

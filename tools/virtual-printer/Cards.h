// The card path of the printer: cards taken wait in a queue, go through the
// print head one at a time and come out counted. A jam or the end of the
// ribbon stops the queue until someone clears it; switching the printer off
// loses what was queued but never the count. No I/O; the caller passes the
// time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <map>
#include <string>
#include <vector>

namespace vprinter {

inline constexpr uint8_t kJamCode = 12;  // "Card jammed"
inline constexpr uint8_t kRibbonEndCode = 36;  // "Ribbon Finished"

struct Card {
    unsigned index = 0;  // the Nth "$PTS" this printer took
    uint64_t hash = 0;  // of the card's pictures: the same design, the same hash
    std::shared_ptr<const std::vector<uint8_t>> frame;
    uint8_t jamCode = 0;  // jams at the head; "!RCE" clears it (the --fault form)
    int64_t takenMs = 0;
};

struct CardEvent {
    enum Kind { Printed, Jammed, RibbonEnd, Discarded, Lost };
    Kind kind = Printed;
    Card card;
    uint32_t count = 0;  // the counter after the event
    int64_t atMs = 0;
};

[[nodiscard]] const char* EventName(CardEvent::Kind k);

struct CardsConfig {
    int64_t printMs = 0;  // time each card spends at the head
    uint32_t count = 0;  // the counter at power-on (from the state file)
    // N: the Nth card that reaches the head since the program started.
    std::set<unsigned> jamAt;
    int64_t jamClearsMs = 0;  // a jam of jamAt clears itself this long after it happened (0: never)
    std::set<unsigned> ribbonEndAt;
    std::map<unsigned, int64_t> offAfter;  // N -> off for MS once card N is done (0: until switched on)
    int64_t offAtStartMs = 0;
};

class Cards {
public:
    explicit Cards(CardsConfig cfg);

    // Runs the mechanism up to now; what happened goes to events.
    void Advance(int64_t now, std::vector<CardEvent>& events);
    void Take(Card c, int64_t now);
    // "$CPJ": the cards still waiting are dropped; the one at the head finishes.
    void Cancel(int64_t now, std::vector<CardEvent>& events);
    // Someone opened the printer, took out the jammed card or put in a ribbon.
    void ClearByHand(int64_t now);
    // "!RCE": clears only an error that a command can clear.
    void ClearByCommand(int64_t now);
    // Queue and head are lost, the count stays. ms 0: until PowerOn.
    void PowerOff(int64_t now, int64_t ms, std::vector<CardEvent>& events);
    void PowerOn(int64_t now);

    [[nodiscard]] bool On(int64_t now) const { return now >= offUntil_; }
    [[nodiscard]] uint8_t error() const { return error_; }
    [[nodiscard]] bool Working() const { return atHead_ || !queue_.empty(); }
    [[nodiscard]] uint32_t count() const { return count_; }
    [[nodiscard]] size_t queued() const { return queue_.size(); }

private:
    void Emit(CardEvent::Kind k, const Card& c, int64_t at, std::vector<CardEvent>& events);

    CardsConfig cfg_;
    uint32_t count_;
    std::deque<Card> queue_;
    bool atHead_ = false;  // queue_.front() is being printed
    unsigned headOrdinal_ = 0;
    int64_t headStart_ = 0;
    int64_t freeAt_ = 0;  // when the head may take the next card
    unsigned started_ = 0;
    uint8_t error_ = 0;
    int64_t errorAt_ = 0;
    bool clearsItself_ = false;
    bool clearableByCommand_ = false;
    int64_t offUntil_ = 0;  // INT64_MAX: until switched on
};

// FNV-1a over the card's picture data (or the whole frame when it does not decode).
[[nodiscard]] uint64_t CardHash(const std::vector<uint8_t>& frame);
[[nodiscard]] std::string HashText(uint64_t h);

}  // namespace vprinter

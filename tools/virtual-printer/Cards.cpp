/*
 * Simulates a card printer against a clock. Take queues a card with its arrival time, and Advance
 * moves cards through the head one at a time, each taking cfg_.printMs, and appends events to the
 * caller's vector. A jam or ribbon end sets error_ and stops the queue until it is cleared by
 * hand, by command or by a timed self-clear, and PowerOff loses every queued card. CardHash and
 * HashText give a frame a hex fingerprint.
 */
#include "Cards.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "PtsDecode.h"

namespace vprinter {

const char* EventName(CardEvent::Kind k)
{
    switch (k) {
    case CardEvent::Printed: return "printed";
    case CardEvent::Jammed: return "jammed";
    case CardEvent::RibbonEnd: return "ribbon-end";
    case CardEvent::Discarded: return "discarded";
    case CardEvent::Lost: return "lost";
    }
    return "?";
}

Cards::Cards(CardsConfig cfg) : cfg_(std::move(cfg)), count_(cfg_.count), offUntil_(cfg_.offAtStartMs) { }

void Cards::Emit(CardEvent::Kind k, const Card& c, int64_t at, std::vector<CardEvent>& events)
{
    events.push_back({k, c, count_, at});
}

void Cards::Take(Card c, int64_t now)
{
    c.takenMs = now;
    queue_.push_back(std::move(c));
}

void Cards::Advance(int64_t now, std::vector<CardEvent>& events)
{
    // Someone quick at the printer: the jammed card is out and the queue
    // goes on, before the host may have asked.
    if (error_ != 0 && clearsItself_ && now >= errorAt_ + cfg_.jamClearsMs)
        ClearByHand(errorAt_ + cfg_.jamClearsMs);
    while (On(now) && error_ == 0 && !queue_.empty()) {
        Card& c = queue_.front();
        if (!atHead_) {
            // A card starts once the head is free and the card has arrived: if the head was freed
            // at 2000 and the card taken at 1500, it starts at 2000.
            headStart_ = std::max(freeAt_, c.takenMs);
            if (headStart_ > now)
                return;
            // started_ counts every card that reaches the head, printed or spoilt; jamAt,
            // ribbonEndAt and offAfter are keyed by this 1-based ordinal.
            headOrdinal_ = ++started_;
            // A card that jams or meets the end of the ribbon is spoilt: it
            // never comes out and is not counted.
            const bool jam = c.jamCode != 0 || cfg_.jamAt.contains(headOrdinal_);
            if (jam || cfg_.ribbonEndAt.contains(headOrdinal_)) {
                // A card's own jamCode wins over kJamCode, and only such a card-given jam can be
                // cleared by command. Only a configured jam with jamClearsMs > 0 clears itself.
                error_ = jam ? (c.jamCode ? c.jamCode : kJamCode) : kRibbonEndCode;
                clearableByCommand_ = c.jamCode != 0;
                errorAt_ = headStart_;
                clearsItself_ = jam && c.jamCode == 0 && cfg_.jamClearsMs > 0;
                Emit(jam ? CardEvent::Jammed : CardEvent::RibbonEnd, c, headStart_, events);
                queue_.pop_front();
                freeAt_ = headStart_;
                if (const auto off = cfg_.offAfter.find(headOrdinal_); off != cfg_.offAfter.end())
                    PowerOff(headStart_, off->second, events);
                // error_ is now set, so the loop ends here.
                continue;
            }
            atHead_ = true;
        }
        const int64_t done = headStart_ + cfg_.printMs;
        if (now < done)
            return;
        // Only printed cards raise count_, which each event carries.
        ++count_;
        Emit(CardEvent::Printed, c, done, events);
        queue_.pop_front();
        atHead_ = false;
        freeAt_ = done;
        if (const auto off = cfg_.offAfter.find(headOrdinal_); off != cfg_.offAfter.end())
            PowerOff(done, off->second, events);
    }
}

void Cards::Cancel(int64_t now, std::vector<CardEvent>& events)
{
    // The card at the head is mid-print and stays; only the cards behind it are discarded.
    const size_t keep = atHead_ ? 1 : 0;
    for (size_t i = keep; i < queue_.size(); ++i)
        Emit(CardEvent::Discarded, queue_[i], now, events);
    queue_.erase(queue_.begin() + long(std::min(keep, queue_.size())), queue_.end());
}

void Cards::ClearByHand(int64_t now)
{
    if (error_ != 0)
        freeAt_ = std::max(freeAt_, now);
    error_ = 0;
    clearableByCommand_ = false;
    clearsItself_ = false;
}

void Cards::ClearByCommand(int64_t now)
{
    if (clearableByCommand_)
        ClearByHand(now);
}

void Cards::PowerOff(int64_t now, int64_t ms, std::vector<CardEvent>& events)
{
    for (const Card& c : queue_)
        Emit(CardEvent::Lost, c, now, events);
    queue_.clear();
    atHead_ = false;
    // A non-positive ms keeps the printer off until PowerOn.
    offUntil_ = ms > 0 ? now + ms : INT64_MAX;
}

void Cards::PowerOn(int64_t now)
{
    if (!On(now))
        offUntil_ = now;
}

uint64_t CardHash(const std::vector<uint8_t>& frame)
{
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    const PtsCard card = DecodePts(frame);
    bool any = false;
    for (const PtsPanel& p : card.panels) {
        // Panels that reach past the frame are skipped, and when none fits the whole frame is
        // hashed; otherwise bytes outside the usable panels don't change the result.
        if (p.offset + p.size > frame.size())
            continue;
        add(frame.data() + p.offset, p.size);
        any = true;
    }
    if (!any)
        add(frame.data(), frame.size());
    return h;
}

std::string HashText(uint64_t h)
{
    char s[17];
    // Sixteen zero-padded lowercase hex digits.
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(h));
    return s;
}

}  // namespace vprinter

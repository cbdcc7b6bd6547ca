// How the virtual printer answers each command, with the faults it was
// told to make. No I/O and no clock of its own: the caller passes the time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Cards.h"
#include "Faults.h"
#include "Traffic.h"
#include "Wire.h"

namespace vprinter {

// What "!GPC" answers: printers without a counter give no data or too
// little, and one kind reports a count that never moves.
enum class CounterMode { Counts, NoData, Short, Still };

struct PrinterConfig {
    // "!GVT" data bytes 0..3; bytes 2 and 3 read as hex digits give 300.
    std::array<uint8_t, 4> version{0x00, 0x00, 0x03, 0x00};
    // What "!GVT" reports once a firmware update has been verified and the
    // printer restarted.
    std::array<uint8_t, 4> newVersion{0x00, 0x00, 0x03, 0x10};
    uint8_t ribbonCode = 0;  // "!CRS" data byte 1
    uint8_t ribbonKind = 0;  // "!LRM" data byte 0
    uint8_t jobNumber = 1;  // "$PJS" data byte 1
    unsigned busyPolls = 1;  // "$PJS" reports state 1 this often after each card
    bool stuck = false;  // "$PJS" reports state 1 for ever
    std::string serial = "12345678";
    int64_t phaseMs = 3000;  // erase, load and verify each take this long
    std::vector<FaultRule> faults;
    CardsConfig cards;
    int64_t busyForMs = 0;  // busy (80 FB) this long from the first "$PJS"
    unsigned firstCard = 1;  // index of the first "$PTS" taken
    CounterMode counter = CounterMode::Counts;
};

struct Piece {
    int64_t delayMs = 0;  // after the frame arrived
    std::vector<uint8_t> bytes;
};

struct Reply {
    std::vector<Piece> pieces;
    uint16_t status = 0;
    bool answered = false;
    bool restart = false;  // "!DFR" was accepted: the device goes away
    std::vector<std::string> faults;
};

class Printer {
public:
    explicit Printer(PrinterConfig cfg);

    [[nodiscard]] Reply Handle(const Frame& f, int64_t nowMs);

    // Moves the cards on to now; what came out (or did not) is collected
    // for TakeEvents.
    void Advance(int64_t nowMs) { cards_.Advance(nowMs, events_); }
    [[nodiscard]] std::vector<CardEvent> TakeEvents() { return std::exchange(events_, {}); }
    [[nodiscard]] bool On(int64_t nowMs) const { return cards_.On(nowMs); }
    [[nodiscard]] const Cards& cards() const { return cards_; }
    [[nodiscard]] unsigned lastCard() const { return nextCard_ - 1; }

    // What a person does at the printer.
    void ClearByHand(int64_t nowMs) { cards_.ClearByHand(nowMs), Advance(nowMs); }
    void PowerOff(int64_t nowMs, int64_t ms) { cards_.PowerOff(nowMs, ms, events_); }
    void PowerOn(int64_t nowMs) { cards_.PowerOn(nowMs), busyUntil_ = 0, busyLeft_ = 0; }
    void BusyFor(int64_t nowMs, int64_t ms) { busyUntil_ = nowMs + ms; }

    [[nodiscard]] const std::array<uint8_t, 4>& version() const { return version_; }
    [[nodiscard]] const PrinterConfig& config() const { return cfg_; }
    [[nodiscard]] size_t firmwareSize() const { return image_.size(); }

private:
    struct Progress {
        int step = 0;
        int percent = 0;
    };
    [[nodiscard]] Progress ProgressAt(int64_t nowMs) const;
    [[nodiscard]] bool PhaseDone(int step, int64_t nowMs) const;
    uint16_t Firmware(const Frame& f, int64_t nowMs, std::vector<uint8_t>& data, bool& restart);

    PrinterConfig cfg_;
    std::array<uint8_t, 4> version_;
    std::map<std::string, unsigned> seen_;
    unsigned busyLeft_ = 0;
    std::vector<uint8_t> image_;
    int phase_ = 0;  // 0 nothing, 1 file received, 2 erase, 3 load, 4 verify
    int64_t phaseStart_ = 0;
    Cards cards_;
    std::vector<CardEvent> events_;
    unsigned nextCard_;
    int64_t busyUntil_ = 0;
    bool busyArmed_ = false;
    std::string lastCode_;
    std::vector<uint8_t> lastAnswer_;
};

// The traffic record of one command and its answer, as every endpoint
// writes it.
[[nodiscard]] TrafficEntry EntryOf(const Frame& f, const Reply& r, int64_t now, std::string endpoint);

}  // namespace vprinter

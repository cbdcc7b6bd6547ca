// How the virtual printer answers each command, with the faults it was
// told to make. No I/O and no clock of its own: the caller passes the time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Faults.h"
#include "Wire.h"

namespace vprinter {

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
    bool jammed = false;  // the card of this "$PTS" never came out
    std::vector<std::string> faults;
};

class Printer {
public:
    explicit Printer(PrinterConfig cfg);

    [[nodiscard]] Reply Handle(const Frame& f, int64_t nowMs);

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
    uint8_t jamCode_ = 0;  // the error the printer reports until "!RCE"
    std::string lastCode_;
    std::vector<uint8_t> lastAnswer_;
};

}  // namespace vprinter

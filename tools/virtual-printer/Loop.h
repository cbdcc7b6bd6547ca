// The printer's side of one link: frames in, answers out at their time,
// every frame recorded and every "$PTS" decoded into pictures.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Printer.h"
#include "Traffic.h"
#include "Wire.h"

namespace vprinter {

[[nodiscard]] int64_t NowMs();  // steady clock, since the program started

// What every link of one run shares: the output folder and the record.
struct Output {
    std::string dir;
    bool verbose = false;
    std::string stateFile;  // the card counter, kept across runs
    std::string controlFile;  // commands from the test: clear, off SEC, on, busy SEC
    Traffic traffic;
    unsigned badCards = 0;

    void Save();
    // Reads the record of earlier runs into the same folder: returns the
    // index the next card takes.
    unsigned Resume();
    // Pictures, cards.jsonl, designs.txt and the counter for what came out.
    void Record(const std::vector<CardEvent>& events);
    // Moves the printer on to now and carries out the control file.
    void Tick(Printer& printer, int64_t now);

private:
    void SaveDesigns() const;
    std::vector<std::pair<std::string, unsigned>> designs_;  // hash, cards printed; first print first
};

// "printed N" in the state file; 0 when there is none. False when it is unreadable.
[[nodiscard]] bool LoadCount(const std::string& path, uint32_t& count);
// Runs one control line on the printer; false for an unknown command.
[[nodiscard]] bool Control(const std::string& line, Printer& printer, int64_t now);

class Session {
public:
    Session(std::string name, Printer& printer, Output& out, int inFd, int outFd)
        : name_(std::move(name)), printer_(printer), out_(out), inFd_(inFd), outFd_(outFd)
    {
    }

    // Reads what is there. False at end of input or on a read error.
    bool OnReadable();
    // Writes the answer pieces that are due.
    void WriteDue(int64_t now);
    [[nodiscard]] int64_t NextDue() const;
    [[nodiscard]] bool Pending() const { return !queue_.empty(); }
    [[nodiscard]] bool RestartRequested() const { return restart_; }
    [[nodiscard]] int inFd() const { return inFd_; }
    [[nodiscard]] int64_t lastInputMs() const { return lastInput_; }
    [[nodiscard]] Printer& printer() { return printer_; }
    [[nodiscard]] Output& output() { return out_; }
    void Drop() { queue_.clear(); }

private:
    void OnFrame(const Frame& f, int64_t now);

    struct Due {
        int64_t at;
        std::vector<uint8_t> bytes;
    };
    std::string name_;
    Printer& printer_;
    Output& out_;
    int inFd_;
    int outFd_;
    FrameReader reader_;
    std::deque<Due> queue_;
    bool restart_ = false;
    int64_t lastInput_ = NowMs();
};

// Waits up to maxWaitMs for input on the live sessions or for an answer to
// fall due, then serves both. Sessions whose input ended are marked in eof.
void PollOnce(const std::vector<Session*>& sessions, std::vector<bool>& eof, int64_t maxWaitMs);

}  // namespace vprinter

/*
 * Serves the printer side of each link. PollOnce waits on every live session's input, and a
 * Session turns bytes into frames, hands each to the Printer and queues the answer pieces by due
 * time. Output writes what the printer did into a shared folder: the traffic record, cards.jsonl,
 * a picture folder per card, designs.txt and the state file holding the counter. Output::Tick runs
 * the control file and advances the printer on every pass, so timed card events surface even when
 * no frame arrives. Resume and LoadCount read back what earlier runs wrote.
 */
#include "Loop.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "Pictures.h"
#include "PtsDecode.h"

namespace vprinter {

int64_t NowMs()
{
    // The start point is fixed at the first call, so all times are milliseconds from then. The
    // steady clock does not jump when the wall clock is changed.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

void Output::Save()
{
    if (dir.empty())
        return;
    if (!traffic.Save(dir + "/traffic.json"))
        std::fprintf(stderr, "virtual-printer: cannot write %s/traffic.json\n", dir.c_str());
}

namespace {

bool WriteWhole(const std::string& path, const std::string& text)
{
    // Writing to a side file and renaming it over the target means a reader sees either the old
    // content or the whole new one. If any step fails the result is false, and a failed write or
    // close skips the rename.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

int64_t UnixMs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Wall-clock time, unlike NowMs, so entries from separate runs can be lined up.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The value after "key": in one line of our own record.
std::string Field(const std::string& line, const std::string& key)
{
    // Matches only the exact "key": spacing that Record and the state file write. For {"printed":
    // 42}, an unquoted value runs to the next ',' or '}' and gives "42"; a quoted one runs to its
    // closing quote. A missing key gives "".
    const std::string k = "\"" + key + "\": ";
    const auto at = line.find(k);
    if (at == std::string::npos)
        return {};
    size_t b = at + k.size();
    if (b < line.size() && line[b] == '"')
        return line.substr(b + 1, line.find('"', b + 1) - b - 1);
    return line.substr(b, line.find_first_of(",}", b) - b);
}

// card-NNN for a card that came out, jammed-NNN or spoilt-NNN for one
// that did not; otherwise the event and the number.
std::string CardName(CardEvent::Kind k, unsigned index)
{
    // Discarded and Lost fall back to their event name. Index 7 gives "card-007", "jammed-007" or
    // "spoilt-007".
    const char* kind = k == CardEvent::Printed ? "card"
                       : k == CardEvent::Jammed ? "jammed"
                       : k == CardEvent::RibbonEnd ? "spoilt"
                                                   : EventName(k);
    char name[48];
    std::snprintf(name, sizeof name, "%s-%03u", kind, index);
    return name;
}

}  // namespace

bool LoadCount(const std::string& path, uint32_t& count)
{
    // A missing state file means a first run: count 0 and success. A file that exists but lacks a
    // plain decimal "printed" value within 32 bits returns false.
    count = 0;
    std::ifstream in(path);
    if (!in)
        return true;
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string v = Field(ss.str(), "printed");
    char* end = nullptr;
    const unsigned long n = std::strtoul(v.c_str(), &end, 10);
    if (v.empty() || *end || n > 0xFFFFFFFFul)
        return false;
    count = uint32_t(n);
    return true;
}

bool Control(const std::string& line, Printer& printer, int64_t now)
{
    std::istringstream in(line);
    std::string cmd;
    double sec = 0;
    in >> cmd;
    // Seconds are used only when they parse and are not negative. "off 2.5" gives 2500 ms, while
    // "off" alone or "off -1" passes 0, meaning off until "on".
    const bool hasSec = bool(in >> sec) && sec >= 0;
    // A blank line counts as understood and does nothing. "busy" without seconds, like any unknown
    // word, is not understood.
    if (cmd == "clear")
        printer.ClearByHand(now);
    else if (cmd == "off")
        printer.PowerOff(now, hasSec ? int64_t(sec * 1000) : 0);
    else if (cmd == "on")
        printer.PowerOn(now);
    else if (cmd == "busy" && hasSec)
        printer.BusyFor(now, int64_t(sec * 1000));
    else
        return cmd.empty();
    return true;
}

unsigned Output::Resume()
{
    // Every line raises the highest card index seen, whatever its event, so numbering goes on past
    // jammed and spoilt cards. Only printed lines add to the design counts. With no record the
    // result is 1.
    unsigned last = 0;
    std::ifstream in(dir + "/cards.jsonl");
    for (std::string line; std::getline(in, line);) {
        last = std::max(last, unsigned(std::strtoul(Field(line, "card").c_str(), nullptr, 10)));
        if (Field(line, "event") != "printed")
            continue;
        const std::string h = Field(line, "hash");
        auto it = std::find_if(designs_.begin(), designs_.end(), [&](const auto& d) { return d.first == h; });
        if (it == designs_.end())
            designs_.push_back({h, 1});
        else
            ++it->second;
    }
    return last + 1;
}

void Output::SaveDesigns() const
{
    std::string text;
    // One line "HASH N" per design, in the order each design first came out. The file is rewritten
    // whole every time.
    for (const auto& [hash, n] : designs_)
        text += hash + " " + std::to_string(n) + "\n";
    if (!WriteWhole(dir + "/designs.txt", text))
        std::fprintf(stderr, "virtual-printer: cannot write %s/designs.txt\n", dir.c_str());
}

void Output::Record(const std::vector<CardEvent>& events)
{
    if (events.empty())
        return;
    // Set when any event is a print, so the state file is rewritten only when the counter can have
    // moved.
    bool counted = false;
    std::string lines;
    for (const CardEvent& ev : events) {
        const std::string hash = HashText(ev.card.hash);
        const char* kind = EventName(ev.kind);
        std::string folder;
        // Only these three kinds get a picture folder. Discarded and Lost cards are logged with an
        // empty folder.
        if (ev.kind == CardEvent::Printed || ev.kind == CardEvent::Jammed || ev.kind == CardEvent::RibbonEnd)
            folder = CardName(ev.kind, ev.card.index);
        if (ev.kind == CardEvent::Printed) {
            counted = true;
            auto it = std::find_if(designs_.begin(), designs_.end(), [&](const auto& d) { return d.first == hash; });
            if (it == designs_.end())
                designs_.push_back({hash, 1});
            else
                ++it->second;
        }
        if (verbose)
            std::fprintf(stderr, "virtual-printer: card %u %s (count %u)\n", ev.card.index, kind, ev.count);
        if (dir.empty())
            continue;
        if (!folder.empty() && ev.card.frame) {
            // A spoilt card is decoded too, but never counts as a card that came out.
            const std::string path = dir + "/" + folder;
            // The result is not checked. An existing folder is written into, and any other failure
            // shows when WriteCardFiles opens its files.
            mkdir(path.c_str(), 0755);
            std::string err;
            if (!WriteCardFiles(DecodePts(*ev.card.frame), *ev.card.frame, path, err))
                std::fprintf(stderr, "virtual-printer: %s\n", err.c_str());
        }
        lines += "{\"event\": \"" + std::string(kind) + "\", \"card\": " + std::to_string(ev.card.index) +
                 ", \"hash\": \"" + hash + "\", \"count\": " + std::to_string(ev.count) +
                 ", \"folder\": " + JsonQuote(folder) + ", \"tMs\": " + std::to_string(ev.atMs) +
                 ", \"unixMs\": " + std::to_string(UnixMs()) + "}\n";
    }
    // The counter first: a card that came out is never forgotten by a restart.
    if (counted && !stateFile.empty() &&
        !WriteWhole(stateFile, "{\"printed\": " + std::to_string(events.back().count) + "}\n"))
        std::fprintf(stderr, "virtual-printer: cannot write %s\n", stateFile.c_str());
    if (dir.empty())
        return;
    // The whole batch is appended at once. When the file cannot be opened, nothing is appended,
    // though pictures and counter are already written.
    if (FILE* f = std::fopen((dir + "/cards.jsonl").c_str(), "a")) {
        std::fwrite(lines.data(), 1, lines.size(), f);
        std::fclose(f);
    }
    SaveDesigns();
}

void Output::Tick(Printer& printer, int64_t now)
{
    // The file is read whole and removed before any line runs, so each command in it runs once.
    if (!controlFile.empty()) {
        std::ifstream in(controlFile);
        if (in) {
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            in.close();
            std::remove(controlFile.c_str());
            for (const std::string& line : lines) {
                const bool ok = Control(line, printer, now);
                std::fprintf(stderr, "virtual-printer: control \"%s\"%s\n", line.c_str(), ok ? "" : " not understood");
            }
        }
    }
    // Advancing after the control lines lets a "clear" or "on" act on this same pass. The
    // resulting events are then taken and recorded.
    printer.Advance(now);
    Record(printer.TakeEvents());
}

bool Session::OnReadable()
{
    uint8_t buf[65536];
    const ssize_t n = read(inFd_, buf, sizeof buf);
    // No data yet or an interrupted read is not an end. A read of 0 bytes is the end of input.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    lastInput_ = NowMs();
    std::vector<Frame> frames;
    reader_.Feed(std::span<const uint8_t>(buf, size_t(n)), frames);
    for (const Frame& f : frames)
        OnFrame(f, NowMs());
    return true;
}

void Session::OnFrame(const Frame& f, int64_t now)
{
    Reply r = printer_.Handle(f, now);
    // Taken right after Handle, so the card events this frame caused are recorded with it rather
    // than at the next Tick.
    const std::vector<CardEvent> events = printer_.TakeEvents();
    TrafficEntry e = EntryOf(f, r, now, name_);
    // Only an accepted "$PTS" made a card; lastCard gives its index.
    if (f.code == "$PTS" && r.answered && r.status == kStatusAck) {
        const unsigned index = printer_.lastCard();
        const PtsCard card = DecodePts(f.raw);
        if (!card.ok) {
            ++out_.badCards;
            for (const auto& x : card.errors)
                std::fprintf(stderr, "virtual-printer: card %u: %s\n", index, x.c_str());
        }
        // Where the card went at once, or "queued" while it waits in the printer.
        e.card = "queued-" + std::to_string(index);
        // If the card already came out, jammed or ended otherwise during Handle, its event names
        // it, and the last matching event wins.
        for (const CardEvent& ev : events)
            if (ev.card.index == index)
                e.card = CardName(ev.kind, index);
    }
    if (out_.verbose)
        std::fprintf(stderr, "virtual-printer: %7lld ms %s %s len %llu -> %s%s\n", static_cast<long long>(now),
                     name_.c_str(), JsonQuote(f.code).c_str(), static_cast<unsigned long long>(e.length),
                     e.answer.c_str(), r.faults.empty() ? "" : " (fault)");
    out_.Record(events);
    out_.traffic.Add(std::move(e));
    out_.Save();
    // Each piece falls due at now plus its delay. The stable sort keeps pieces with equal times in
    // the order they were produced.
    for (Piece& p : r.pieces)
        queue_.push_back({now + p.delayMs, std::move(p.bytes)});
    std::stable_sort(queue_.begin(), queue_.end(), [](const Due& a, const Due& b) { return a.at < b.at; });
    if (r.restart)
        restart_ = true;
}

void Session::WriteDue(int64_t now)
{
    while (!queue_.empty() && queue_.front().at <= now) {
        const auto& b = queue_.front().bytes;
        size_t off = 0;
        // A piece is written whole before the next one. Short writes go on from the offset, and a
        // full pipe waits up to 100 ms for room on each round.
        while (off < b.size()) {
            const ssize_t n = write(outFd_, b.data() + off, b.size() - off);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{outFd_, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
            // Any other error or a zero-byte write drops the rest of this piece, which is still
            // popped.
            if (n <= 0)
                break;  // the other side is gone; the answer is lost
            off += size_t(n);
        }
        queue_.pop_front();
    }
}

int64_t Session::NextDue() const { return queue_.empty() ? INT64_MAX : queue_.front().at; }

void PollOnce(const std::vector<Session*>& sessions, std::vector<bool>& eof, int64_t maxWaitMs)
{
    // resize keeps marks already set, so sessions whose input ended stay out of the poll but are
    // still ticked and written below.
    eof.resize(sessions.size(), false);
    const int64_t now = NowMs();
    int64_t wait = maxWaitMs;
    for (const Session* s : sessions)
        wait = std::min(wait, std::max<int64_t>(0, s->NextDue() - now));
    std::vector<pollfd> fds;
    std::vector<size_t> idx;
    for (size_t i = 0; i < sessions.size(); ++i) {
        if (eof[i])
            continue;
        fds.push_back({sessions[i]->inFd(), POLLIN, 0});
        idx.push_back(i);
    }
    // The wait is capped at 1000 ms, so the control file and timed card events are looked at after
    // at most about a second.
    const int rc = poll(fds.data(), fds.size(), int(std::clamp<int64_t>(wait, 0, 1000)));
    if (rc > 0) {
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            if (!sessions[idx[k]]->OnReadable())
                eof[idx[k]] = true;
        }
    }
    const int64_t after = NowMs();
    // Every session is ticked and flushed using one time taken after the poll.
    for (Session* s : sessions) {
        s->output().Tick(s->printer(), after);
        s->WriteDue(after);
    }
}

}  // namespace vprinter

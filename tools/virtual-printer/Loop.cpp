#include "Loop.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>

#include "Pictures.h"
#include "PtsDecode.h"

namespace vprinter {

int64_t NowMs()
{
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

bool Session::OnReadable()
{
    uint8_t buf[65536];
    const ssize_t n = read(inFd_, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    std::vector<Frame> frames;
    reader_.Feed(std::span<const uint8_t>(buf, size_t(n)), frames);
    for (const Frame& f : frames)
        OnFrame(f, NowMs());
    return true;
}

void Session::OnFrame(const Frame& f, int64_t now)
{
    Reply r = printer_.Handle(f, now);
    TrafficEntry e;
    e.tMs = now;
    e.endpoint = name_;
    e.code = f.code;
    e.length = f.payload().size();
    e.payload = Hex(f.payload(), 32);
    e.crOk = f.crOk;
    e.faults = r.faults;
    if (r.answered) {
        char s[8];
        std::snprintf(s, sizeof s, "%04X", r.status);
        e.answer = s;
    } else {
        e.answer = "none";
    }
    if (f.code == "$PTS" && !out_.dir.empty()) {
        char folder[32];
        // A jammed card is decoded too, but never counts as a card that came out.
        std::snprintf(folder, sizeof folder, r.jammed ? "jammed-%03u" : "card-%03u", ++out_.cards);
        const std::string dir = out_.dir + "/" + folder;
        mkdir(dir.c_str(), 0755);
        const PtsCard card = DecodePts(f.raw);
        std::string err;
        if (!WriteCardFiles(card, f.raw, dir, err))
            std::fprintf(stderr, "virtual-printer: %s\n", err.c_str());
        if (!card.ok) {
            ++out_.badCards;
            for (const auto& x : card.errors)
                std::fprintf(stderr, "virtual-printer: %s: %s\n", folder, x.c_str());
        }
        e.card = folder;
    }
    if (out_.verbose)
        std::fprintf(stderr, "virtual-printer: %7lld ms %s %s len %llu -> %s%s\n", static_cast<long long>(now),
                     name_.c_str(), JsonQuote(f.code).c_str(), static_cast<unsigned long long>(e.length),
                     e.answer.c_str(), r.faults.empty() ? "" : " (fault)");
    out_.traffic.Add(std::move(e));
    out_.Save();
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
        while (off < b.size()) {
            const ssize_t n = write(outFd_, b.data() + off, b.size() - off);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{outFd_, POLLOUT, 0};
                poll(&p, 1, 100);
                continue;
            }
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
    for (Session* s : sessions)
        s->WriteDue(after);
}

}  // namespace vprinter

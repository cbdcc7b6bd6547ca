// A scripted printer behind CKXDevice's transport seam: it records every
// frame written and answers by command code, on a fake clock that only
// moves when the connection waits.
#pragma once

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../support/AnswerFrame.h"
#include "device/CKXDevice.h"

using namespace zelvo::protocol;
using namespace zelvo::device;

inline Bytes Ack() { return {0x06}; }

// Sized up front: GCC 12 at -O3 misreads growing inserts into a one-byte
// vector as overruns.
inline Bytes Nak(const std::string& digits)
{
    Bytes b(digits.size() + 2, 0x15);
    std::copy(digits.begin(), digits.end(), b.begin() + 1);
    b.back() = 0x04;
    return b;
}

class FakePrinter {
public:
    // Answers for a code, used once each in order; then the default.
    // An empty answer is silence.
    std::map<std::string, std::deque<Bytes>> once;
    std::map<std::string, Bytes> answers;

    std::vector<Bytes> writes;
    std::vector<int> readWaits;  // waitMs of the first read after each write
    std::int64_t now = 0;
    int opens = 0;
    int closes = 0;
    bool present = true;
    std::string serial = "12345678";

    // A printer that identifies with the given version bytes.
    explicit FakePrinter(Bytes version = {0x00, 0x01, 0x03, 0x00})
    {
        answers["!GPS"] = Answer("!GPS", 0, {'1', '2', '3', '4', '5', '6', '7', '8', 0});
        answers["!CSS"] = Answer("!CSS", 0);
        answers["!GVT"] = Answer("!GVT", 0, version);
        answers["!LRM"] = Answer("!LRM", 0, {1});
        for (const char* code : {"$STT", "!ICD", "!RCE", "!DFW", "!DFE", "!DFD", "!DFV", "!DFR"}) {
            answers[code] = Ack();
        }
        answers["!DFS"] = Answer("!DFS", 0, {1, 100});
    }

    void Attach(CKXDevice& dev)
    {
        dev.m_transport.enumerate = [this](UsbPort& p) {
            p.count = present ? 1 : 0;
            if (present) {
                p.path[0] = "\\\\?\\usb#vid_066f&pid_5100#" + serial + "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
                p.node[0] = "fake";
                p.serial[0] = serial;
            }
        };
        dev.m_transport.open = [this](UsbPort& p) {
            if (p.selected < 0 || p.selected >= p.count)
                return 1002;
            p.hDevice = p.hWrite = p.hRead = 100;
            p.openMarker = p.selected + 256;
            ++opens;
            return 0;
        };
        dev.m_transport.close = [this](UsbPort& p) {
            p.hDevice = p.hWrite = p.hRead = -1;
            ++closes;
            return 0;
        };
        dev.m_transport.write = [this](UsbPort&, std::span<const std::uint8_t> frame, std::size_t& written) {
            writes.emplace_back(frame.begin(), frame.end());
            written = frame.size();
            firstRead = true;
            std::string code = frame.size() >= 5 ? std::string(frame.begin() + 1, frame.begin() + 5) : "";
            Bytes reply;
            if (auto it = once.find(code); it != once.end() && !it->second.empty()) {
                reply = it->second.front();
                it->second.pop_front();
            } else if (auto a = answers.find(code); a != answers.end()) {
                reply = a->second;
            }
            pending.insert(pending.end(), reply.begin(), reply.end());
            return 0;
        };
        dev.m_transport.read = [this](UsbPort&, std::span<std::uint8_t, kChunkSize> buf, int& got,
                                      std::chrono::milliseconds wait) {
            if (firstRead)
                readWaits.push_back(static_cast<int>(wait.count()));
            firstRead = false;
            got = 0;
            if (pending.empty()) {
                now += wait.count() * 1000;
                return 1004;
            }
            const std::size_t n = std::min(pending.size(), buf.size());
            std::copy_n(pending.begin(), n, buf.begin());
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
            got = static_cast<int>(n);
            return 0;
        };
        dev.m_clock.now = [this] { return std::chrono::microseconds{now}; };
        dev.m_clock.sleep = [this](std::chrono::milliseconds d) { now += d.count() * 1000; };
    }

    // Command codes of the frames written, in order.
    std::vector<std::string> Codes() const
    {
        std::vector<std::string> codes;
        for (const auto& w : writes) {
            codes.emplace_back(w.size() >= 5 ? std::string(w.begin() + 1, w.begin() + 5) : "?");
        }
        return codes;
    }

    // The last frame written with this code.
    std::optional<Bytes> Last(const std::string& code) const
    {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            if (it->size() >= 5 && std::string(it->begin() + 1, it->begin() + 5) == code)
                return *it;
        }
        return std::nullopt;
    }

private:
    std::deque<std::uint8_t> pending;
    bool firstRead = false;
};

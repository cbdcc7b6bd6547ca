// A scripted printer for connection tests: the frames it expects, how much
// of each it takes, and the chunks it answers with. Time is a fake clock
// that only sleeps and expired waits move.
#pragma once

#include <chrono>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "../support/AnswerFrame.h"
#include "device/CKXDevice.h"
#include "protocol/Catalogue.h"

using namespace zelvo::protocol;
using namespace zelvo::device;

// Wraps BuildCommandFrame so a script can name the frame the host must send as Frame(17) or
// Frame(256); the value defaults to 0.
inline Bytes Frame(int number, int value = 0) { return BuildCommandFrame(number, value); }

// One scripted turn: the next write is checked against expect, then its replies are queued for the
// reads that follow.
struct Chat {
    Bytes expect;  // frame the host must write
    std::vector<Bytes> replies;  // chunks read afterwards
    // The size_t maximum means the whole frame is taken; a smaller count, such as 4 for a longer
    // frame, sets written to 4 and makes the write return kResultIoError, and 0 takes nothing.
    std::size_t accept = std::numeric_limits<std::size_t>::max();  // bytes the device takes
};

class FakeDevice {
public:
    // Put into all three handles by a successful open; write and read fail with kResultIoError
    // unless their handle equals it, so a close, which sets -1, cuts them off.
    static constexpr int kHandle = 1000;

    std::vector<std::string> serials;
    std::deque<Chat> chats;
    // Each open pops one result; a nonzero one leaves the handles as they were and is returned.
    std::deque<int> openResults;  // empty: opens succeed
    std::vector<Bytes> writes;
    // Reply chunks queued by writes; each read hands out exactly one chunk, never bytes from two.
    std::deque<Bytes> pending;
    int enumerations = 0;
    int opens = 0;
    int closes = 0;
    // Fake clock in microseconds; only sleep and a read with nothing pending move it, by the
    // milliseconds given times 1000.
    std::int64_t now = 0;

    // The installed lambdas capture this, so this FakeDevice must outlive every call dev makes
    // through its transport or clock.
    void Attach(CKXDevice& dev)
    {
        dev.m_transport.enumerate = [this](UsbPort& port) {
            ++enumerations;
            // Serials beyond kMaxUsbDevices are not listed.
            port.count = static_cast<int>(std::min<std::size_t>(serials.size(), kMaxUsbDevices));
            for (int i = 0; i < port.count; ++i) {
                port.serial[i] = serials[i];
                port.path[i] = "\\\\?\\usb#vid_066f&pid_5100#" + serials[i] + "#{guid}";
            }
        };
        dev.m_transport.open = [this](UsbPort& port) {
            ++opens;
            // An out-of-range selection fails before any openResults entry is used.
            if (port.selected < 0 || port.selected >= port.count)
                return kResultDeviceNotFound;
            int r = 0;
            if (!openResults.empty()) {
                r = openResults.front();
                openResults.pop_front();
            }
            if (r == 0) {
                port.hDevice = port.hWrite = port.hRead = kHandle;
                // Set only on success, e.g. slot 1 gives 257.
                port.openMarker = port.selected + 256;
            }
            return r;
        };
        dev.m_transport.close = [this](UsbPort& port) {
            ++closes;
            port.hDevice = port.hWrite = port.hRead = -1;
            return 0;
        };
        dev.m_transport.write = [this](UsbPort& port, std::span<const std::uint8_t> frame, std::size_t& written) {
            written = 0;
            if (port.hWrite != kHandle)
                return kResultIoError;
            // Every attempt is recorded, scripted or not, so tests count attempts with
            // writes.size().
            writes.emplace_back(frame.begin(), frame.end());
            if (chats.empty()) {
                // An unscripted write fails the test but is reported as fully written, so the
                // device code goes on.
                ADD_FAILURE() << "unexpected write of " << frame.size() << " bytes";
                written = frame.size();
                return 0;
            }
            Chat chat = chats.front();
            chats.pop_front();
            EXPECT_EQ(Bytes(frame.begin(), frame.end()), chat.expect);
            // Replies are queued even for a partial write.
            written = std::min(chat.accept, frame.size());
            for (auto& r : chat.replies)
                pending.push_back(r);
            return written == frame.size() ? 0 : kResultIoError;
        };
        dev.m_transport.read = [this](UsbPort& port, std::span<std::uint8_t, kChunkSize> buffer, int& got,
                                      std::chrono::milliseconds wait) {
            got = 0;
            if (port.hRead != kHandle)
                return kResultIoError;
            // Nothing pending stands for an expired wait: a 2 s wait moves now by 2,000,000 and
            // the read returns kResultIoError.
            if (pending.empty()) {
                now += wait.count() * 1000;
                return kResultIoError;
            }
            const Bytes chunk = pending.front();
            pending.pop_front();
            // A chunk longer than kChunkSize is cut and its tail dropped.
            const std::size_t n = std::min(chunk.size(), kChunkSize);
            std::copy_n(chunk.begin(), n, buffer.begin());
            got = static_cast<int>(n);
            return 0;
        };
        dev.m_clock.now = [this] { return std::chrono::microseconds{now}; };
        dev.m_clock.sleep = [this](std::chrono::milliseconds d) { now += d.count() * 1000; };
    }
};

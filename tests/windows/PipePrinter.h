// A scripted printer on a named pipe, inside the test program: the
// Windows counterpart of the pseudo-terminal printer of the Linux tests.
// Every frame received is kept; the answer scripted for its code (if any)
// goes back at once. Stop() makes the printer vanish: its end closes and
// the name no longer exists.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/AnswerFrame.h"

// Serve runs on its own thread from construction on. Test threads touch only m_received and
// m_unasked, always under m_mutex; after construction, only the thread reads m_answers. A fresh
// pipe instance is made for each connection, so a client can reconnect after a session ends.
class PipePrinter {
public:
    // The constructor waits up to 5 s for m_listening, which is set once the first instance exists
    // and its connect has been issued, so a client can open node() right away. If the pipe cannot
    // be created, the full 5 s pass.
    PipePrinter(std::string name, std::map<std::string, Bytes> answers)
        : m_name("\\\\.\\pipe\\" + std::move(name)), m_answers(std::move(answers)),
          m_stop(::CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_listening(::CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        m_thread = std::thread([this] { Serve(); });
        ::WaitForSingleObject(m_listening, 5000);
    }
    ~PipePrinter()
    {
        // Stop can run twice: after the join, joinable() is false. The events are closed only once
        // the thread has ended.
        Stop();
        ::CloseHandle(m_stop);
        ::CloseHandle(m_listening);
    }
    PipePrinter(const PipePrinter&) = delete;
    PipePrinter& operator=(const PipePrinter&) = delete;

    [[nodiscard]] const std::string& node() const { return m_name; }
    // Setting m_stop ends every wait in Wait and Session; the thread cancels its I/O, disconnects
    // and closes the pipe, then leaves Serve's loop, so the name stops existing.
    void Stop()
    {
        ::SetEvent(m_stop);
        if (m_thread.joinable())
            m_thread.join();
    }
    [[nodiscard]] std::vector<Bytes> Received()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can inspect it without holding the lock.
        return m_received;
    }
    // Bytes the test sends unasked, on the current connection.
    void Send(const Bytes& bytes)
    {
        std::lock_guard lock(m_mutex);
        // Queued bytes go out before the session's next read, or within about 20 ms while a read
        // is pending; with no client connected they wait for the next session.
        m_unasked.insert(m_unasked.end(), bytes.begin(), bytes.end());
    }

private:
    // Waits for the transfer or for Stop(); false when stopped or failed.
    bool Wait(HANDLE pipe, OVERLAPPED& ov, DWORD& n, DWORD ms = INFINITE)
    {
        const HANDLE events[2] = {ov.hEvent, m_stop};
        // Only WAIT_OBJECT_0 is the transfer itself; stop, timeout or failure cancel it, and the
        // blocking GetOverlappedResult waits until the cancelled operation has finished with ov
        // and its buffer.
        const DWORD w = ::WaitForMultipleObjects(2, events, FALSE, ms);
        if (w != WAIT_OBJECT_0) {
            ::CancelIo(pipe);
            ::GetOverlappedResult(pipe, &ov, &n, TRUE);
            return false;
        }
        return ::GetOverlappedResult(pipe, &ov, &n, FALSE) != 0;
    }
    bool Write(HANDLE pipe, const Bytes& bytes)
    {
        OVERLAPPED ov{};
        ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0;
        // Completion at once and ERROR_IO_PENDING both go on to Wait, which has no time limit and
        // ends only on completion or Stop.
        bool ok = ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) ||
                  ::GetLastError() == ERROR_IO_PENDING;
        ok = ok && Wait(pipe, ov, n);
        ::CloseHandle(ov.hEvent);
        return ok;
    }
    void Serve()
    {
        OVERLAPPED ov{};
        ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
        while (::WaitForSingleObject(m_stop, 0) != WAIT_OBJECT_0) {
            const HANDLE pipe =
                ::CreateNamedPipeA(m_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE)
                break;
            ::ResetEvent(ov.hEvent);
            DWORD n = 0;
            // ERROR_PIPE_CONNECTED means a client connected between creation and the connect call;
            // the session then starts without waiting.
            const bool pending = !::ConnectNamedPipe(pipe, &ov) && ::GetLastError() == ERROR_IO_PENDING;
            ::SetEvent(m_listening);
            if (pending ? Wait(pipe, ov, n) : ::GetLastError() == ERROR_PIPE_CONNECTED)
                Session(pipe, ov);
            ::DisconnectNamedPipe(pipe);
            ::CloseHandle(pipe);
        }
        ::CloseHandle(ov.hEvent);
    }
    void Session(HANDLE pipe, OVERLAPPED& ov)
    {
        Bytes pending;
        std::uint8_t buffer[65536];
        for (;;) {
            {
                Bytes unasked;
                {
                    std::lock_guard lock(m_mutex);
                    // Swapping under the lock takes the whole queue and empties it, so the write
                    // itself runs without the lock.
                    unasked.swap(m_unasked);
                }
                if (!unasked.empty() && !Write(pipe, unasked))
                    return;
            }
            ::ResetEvent(ov.hEvent);
            DWORD n = 0;
            if (!::ReadFile(pipe, buffer, sizeof buffer, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
                return;
            // Short rounds, so that unasked bytes go out soon.
            const HANDLE events[2] = {ov.hEvent, m_stop};
            DWORD w;
            // The read is waited for in 20 ms slices; between slices, queued bytes are written
            // with a blocking wait that Stop does not interrupt.
            while ((w = ::WaitForMultipleObjects(2, events, FALSE, 20)) == WAIT_TIMEOUT) {
                Bytes unasked;
                {
                    std::lock_guard lock(m_mutex);
                    unasked.swap(m_unasked);
                }
                if (!unasked.empty()) {
                    DWORD put = 0;
                    OVERLAPPED wov{};
                    wov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
                    if (::WriteFile(pipe, unasked.data(), static_cast<DWORD>(unasked.size()), nullptr, &wov) ||
                        ::GetLastError() == ERROR_IO_PENDING)
                        ::GetOverlappedResult(pipe, &wov, &put, TRUE);
                    ::CloseHandle(wov.hEvent);
                }
            }
            // Stop, a wait failure or a failed read, such as a client that has disconnected, ends
            // the session once the read is cancelled and drained.
            if (w != WAIT_OBJECT_0 || !::GetOverlappedResult(pipe, &ov, &n, FALSE)) {
                ::CancelIo(pipe);
                ::GetOverlappedResult(pipe, &ov, &n, TRUE);
                return;
            }
            pending.insert(pending.end(), buffer, buffer + n);
            // ESC, four code bytes, 32-bit length, payload, CR.
            while (pending.size() >= 9) {
                const std::uint32_t length = (std::uint32_t{pending[5]} << 24) | (std::uint32_t{pending[6]} << 16) |
                                             (std::uint32_t{pending[7]} << 8) | pending[8];
                // Widening to size_t before adding 10 keeps a length near 2^32 from wrapping where
                // size_t is 64 bits.
                if (pending.size() < 10 + std::size_t{length})
                    break;
                const Bytes frame(pending.begin(), pending.begin() + 10 + length);
                pending.erase(pending.begin(), pending.begin() + 10 + length);
                const std::string code(frame.begin() + 1, frame.begin() + 5);
                {
                    std::lock_guard lock(m_mutex);
                    m_received.push_back(frame);
                }
                // A code with no scripted answer is recorded but gets no reply; a failed write
                // ends the session.
                const auto answer = m_answers.find(code);
                if (answer != m_answers.end() && !Write(pipe, answer->second))
                    return;
            }
        }
    }

    std::string m_name;
    std::map<std::string, Bytes> m_answers;
    HANDLE m_stop;
    HANDLE m_listening;
    std::mutex m_mutex;
    std::vector<Bytes> m_received;
    Bytes m_unasked;
    // Declared last, so the thread starts only after every other member is initialized.
    std::thread m_thread;
};

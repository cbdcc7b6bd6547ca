// A fake sysfs/dev tree with USB printers, and a pseudo-terminal that
// plays a printer: it reads request frames and answers by command code.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Builds a temporary tree shaped like sysfs and /dev and exports its two roots as ZELVO_SYSFS and
// ZELVO_DEVFS; these variables are process-wide, so two trees alive at once would overwrite each
// other's.
class FakeUsbTree {
public:
    FakeUsbTree()
    {
        char pattern[] = "/tmp/zelvo-usb-XXXXXX";
        // mkdtemp fills in the XXXXXX of pattern in place and creates that directory.
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_root = made != nullptr ? made : "/tmp";
        std::filesystem::create_directories(m_root / "sys/class/usbmisc");
        std::filesystem::create_directories(m_root / "dev/usb");
        ::setenv("ZELVO_SYSFS", (m_root / "sys").c_str(), 1);
        ::setenv("ZELVO_DEVFS", (m_root / "dev").c_str(), 1);
    }
    // The error_code overload keeps a failed removal from throwing in the destructor; both
    // variables are unset afterwards.
    ~FakeUsbTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        ::unsetenv("ZELVO_SYSFS");
        ::unsetenv("ZELVO_DEVFS");
    }
    // Copies are deleted because each copy would remove the same directory and unset the same
    // variables.
    FakeUsbTree(const FakeUsbTree&) = delete;
    FakeUsbTree& operator=(const FakeUsbTree&) = delete;

    // One printer to add; the defaults describe a listed printer-class interface.
    struct Printer {
        std::string serial;  // empty: no serial attribute
        std::string node;  // what /dev/usb/lpN points at; empty: missing
        std::string vendor = "066f";
        std::string product = "5100";
        std::string interfaceClass = "07";
    };

    // Slot n becomes device 1-(n+1) with interface 1-(n+1):1.0, e.g. n = 0 gives 1-1 and 1-1:1.0;
    // usbmisc/lpN gets a device link to that interface, and dev/usb/lpN is a symlink to node only
    // when node is set.
    void Add(int n, const Printer& p)
    {
        namespace fs = std::filesystem;
        const std::string id = "1-" + std::to_string(n + 1);
        const fs::path device = m_root / "sys/devices/pci0000:00/usb1" / id;
        const fs::path interface = device / (id + ":1.0");
        fs::create_directories(interface);
        Write(device / "idVendor", p.vendor);
        Write(device / "idProduct", p.product);
        // An empty serial leaves the attribute file out rather than writing an empty one.
        if (!p.serial.empty())
            Write(device / "serial", p.serial);
        Write(interface / "bInterfaceClass", p.interfaceClass);
        const fs::path entry = m_root / "sys/class/usbmisc" / ("lp" + std::to_string(n));
        fs::create_directories(entry);
        fs::create_symlink(interface, entry / "device");
        if (!p.node.empty())
            fs::create_symlink(p.node, m_root / "dev/usb" / ("lp" + std::to_string(n)));
    }

    // Only the dev node goes; the sysfs entry still lists the printer.
    void RemoveNode(int n) { std::filesystem::remove(m_root / "dev/usb" / ("lp" + std::to_string(n))); }

private:
    static void Write(const std::filesystem::path& file, const std::string& text)
    {
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before Add goes on; each value ends in a newline.
        std::ofstream(file) << text << "\n";
    }
    std::filesystem::path m_root;
};

using Bytes = std::vector<std::uint8_t>;

// A pseudo-terminal whose slave path serves as a printer node; a background thread reads the
// master, cuts the bytes into frames, records each and writes back the answer stored for its code.
class PtyPrinter {
public:
    // Answers by command code; a code without an answer gets silence.
    explicit PtyPrinter(std::map<std::string, Bytes> answers) : m_answers(std::move(answers))
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(m_master, 0);
        EXPECT_EQ(::grantpt(m_master), 0);
        EXPECT_EQ(::unlockpt(m_master), 0);
        // ptsname returns shared static storage, so the name is copied at once.
        m_slaveName = ::ptsname(m_master);
        // Holding the slave open keeps the line up between the host's opens.
        m_slave = ::open(m_slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw mode keeps the line discipline from echoing or translating frame bytes.
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        // The thread starts last, once both descriptors and the name exist.
        m_thread = std::thread([this] { Serve(); });
    }
    ~PtyPrinter() { Stop(); }
    PtyPrinter(const PtyPrinter&) = delete;
    PtyPrinter& operator=(const PtyPrinter&) = delete;

    [[nodiscard]] const std::string& node() const { return m_slaveName; }

    // Unplugs: the line hangs up and every later read fails.
    void Stop()
    {
        // The flag lets Serve leave within one 20 ms poll; the descriptors are closed only after
        // the join, so Serve never touches a closed one, and a second call finds nothing left to
        // do.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = m_slave = -1;
    }

    // Returns a copy under the lock because Serve appends from its own thread.
    std::vector<Bytes> Received()
    {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }

private:
    void Serve()
    {
        Bytes pending;
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            // The 20 ms timeout bounds how long Stop waits for the loop to notice m_stop.
            if (::poll(&p, 1, 20) <= 0 || (p.revents & POLLIN) == 0)
                continue;
            std::uint8_t buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending.insert(pending.end(), buffer, buffer + n);
            // A frame is at least 10 bytes and bytes 5 to 8 hold a big-endian count of bytes
            // beyond those 10, e.g. a count of 4 means a 14-byte frame; an incomplete frame waits
            // for the next read.
            while (pending.size() >= 10) {
                const std::size_t length = std::size_t{pending[5]} << 24 | std::size_t{pending[6]} << 16 |
                                           std::size_t{pending[7]} << 8 | pending[8];
                if (pending.size() < length + 10)
                    break;
                const Bytes frame(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length + 10));
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length + 10));
                {
                    std::lock_guard lock(m_mutex);
                    m_frames.push_back(frame);
                }
                // Bytes 1 to 4, such as "!GVT", are the key into the answers.
                const auto it = m_answers.find(std::string(frame.begin() + 1, frame.begin() + 5));
                if (it != m_answers.end())
                    (void)!::write(m_master, it->second.data(), it->second.size());
            }
        }
    }

    std::map<std::string, Bytes> m_answers;
    int m_master = -1;
    int m_slave = -1;
    std::string m_slaveName;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Bytes> m_frames;
};

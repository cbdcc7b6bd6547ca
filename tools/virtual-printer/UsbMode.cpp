// usb: a fake sysfs and dev tree whose USB printers are pseudo-terminals
// held by us, for the download tool (ZELVO_SYSFS, ZELVO_DEVFS).
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Loop.h"
#include "Modes.h"

namespace vprinter {

namespace {

// Replaces any existing content at path; fails if the open, the write or the close fails.
bool WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Creates each directory along path in turn, and an existing one is not an error; for "/a/b" it
// creates "/a" and then "/a/b". The i > 0 test keeps a leading slash from producing an empty name.
bool MkdirP(const std::string& path)
{
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            cur = path.substr(0, i);
            if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

// One emulated printer: its spec and its own Printer state, plus the pseudo-terminal pair and
// Session, which exist only while present is true.
struct UsbPrinter {
    UsbPrinterSpec spec;
    unsigned index = 0;
    std::unique_ptr<Printer> printer;
    std::unique_ptr<Session> session;
    int master = -1;
    int slave = -1;  // held open so the master never sees a hang-up
    bool present = false;
    int64_t goneAt = 0;  // when the node is to vanish after "!DFR"
    int64_t backAt = 0;  // when it comes back
    std::string node, classLink;
};

// Builds the fake sysfs and dev tree under the root option, then plugs and unplugs printers in it.
// Build must succeed before Serve. Describe appends to classTarget_ in index order, and Plug later
// reads it by p.index.
class Tree {
public:
    Tree(Options& o, Output& out) : o_(o), out_(out) { }

    bool Build()
    {
        sys_ = o_.root + "/sys";
        dev_ = o_.root + "/dev";
        if (!MkdirP(sys_ + "/class/usbmisc") || !MkdirP(dev_ + "/usb"))
            return Fail(o_.root);
        if (o_.usb.empty())
            o_.usb.push_back(UsbPrinterSpec{});
        for (unsigned i = 0; i < o_.usb.size(); ++i) {
            auto p = std::make_unique<UsbPrinter>();
            p->spec = o_.usb[i];
            p->index = i;
            p->printer = std::make_unique<Printer>(PrinterFor(p->spec));
            if (!Describe(*p) || !Plug(*p))
                return false;
            printers_.push_back(std::move(p));
        }
        return true;
    }

    void Serve()
    {
        const int64_t end = o_.lifetimeSec ? NowMs() + int64_t(o_.lifetimeSec) * 1000 : INT64_MAX;
        while (!StopRequested() && NowMs() < end) {
            std::vector<Session*> live;
            for (auto& p : printers_)
                if (p->present)
                    live.push_back(p->session.get());
            std::vector<bool> eof;
            PollOnce(live, eof, 50);
            const int64_t now = NowMs();
            // Each printer's restart moves in order: a request sets goneAt; reaching goneAt
            // unplugs it and sets backAt; reaching backAt clears both and plugs it again. With
            // --restart-ms 500 the node is gone for 500 ms.
            for (auto& p : printers_) {
                if (p->present && p->session->RestartRequested() && !p->goneAt) {
                    // Leave time for the acknowledgement to be read before the node goes.
                    p->goneAt = now + 300;
                }
                if (p->present && p->goneAt && now >= p->goneAt) {
                    Unplug(*p);
                    p->backAt = now + o_.restartMs;
                }
                if (!p->present && p->backAt && now >= p->backAt) {
                    p->goneAt = p->backAt = 0;
                    // A failed replug returns from Serve at once.
                    if (!Plug(*p))
                        return;
                }
            }
        }
        for (auto& p : printers_)
            Unplug(*p);
    }

private:
    bool Fail(const std::string& what)
    {
        std::fprintf(stderr, "virtual-printer: %s: %s\n", what.c_str(), std::strerror(errno));
        return false;
    }

    PrinterConfig PrinterFor(const UsbPrinterSpec& s)
    {
        PrinterConfig c = o_.printer;
        c.serial = s.serial;
        return c;
    }

    // The USB device and its printer-class interface, as the kernel shows them.
    bool Describe(UsbPrinter& p)
    {
        // Printer i appears as USB device 1-(i+1), with interface 1-(i+1):1.0 and misc node lp i;
        // index 0 gives 1-1, 1-1:1.0 and lp0.
        const std::string devName = "1-" + std::to_string(p.index + 1);
        const std::string usbDev = sys_ + "/devices/pci0000:00/usb1/" + devName;
        const std::string intf = usbDev + "/" + devName + ":1.0";
        const std::string lp = "lp" + std::to_string(p.index);
        if (!MkdirP(intf + "/usbmisc/" + lp))
            return Fail(intf);
        // The :other flag selects the alternative vendor and product IDs; the interface class is
        // always 07.
        bool ok = WriteText(usbDev + "/idVendor", p.spec.otherVendor ? "04b8\n" : "066f\n") &&
                  WriteText(usbDev + "/idProduct", p.spec.otherVendor ? "0005\n" : "5100\n") &&
                  WriteText(intf + "/bInterfaceClass", "07\n");
        if (p.spec.sysfsSerial)
            ok = ok && WriteText(usbDev + "/serial", p.spec.serial + "\n");
        const std::string devLink = intf + "/usbmisc/" + lp + "/device";
        unlink(devLink.c_str());
        // Seen from the directory .../usbmisc/lpN, three levels up is the USB device directory, so
        // the link resolves to the interface directory.
        const std::string target = "../../../" + devName + ":1.0";
        if (!ok || symlink(target.c_str(), devLink.c_str()))
            return Fail(devLink);
        p.classLink = sys_ + "/class/usbmisc/" + lp;
        p.node = dev_ + "/usb/" + lp;
        // Stored for Plug, which recreates the class link on every replug; the target is relative
        // to sys/class/usbmisc.
        classTarget_.push_back("../../devices/pci0000:00/usb1/" + devName + "/" + devName + ":1.0/usbmisc/" + lp);
        return true;
    }

    // Opens a new pseudo-terminal pair, points the dev node at the slave's name, restores the
    // class link and attaches a fresh Session to the master.
    bool Plug(UsbPrinter& p)
    {
        p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (p.master < 0 || grantpt(p.master) || unlockpt(p.master))
            return Fail("posix_openpt");
        const char* name = ptsname(p.master);
        if (!name)
            return Fail("ptsname");
        p.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (p.slave < 0)
            return Fail(name);
        // Raw, so no byte of a frame is translated on its way.
        termios t{};
        tcgetattr(p.slave, &t);
        cfmakeraw(&t);
        tcsetattr(p.slave, TCSANOW, &t);
        fcntl(p.master, F_SETFL, O_NONBLOCK);
        // Links left from an earlier plug are removed first, because symlink fails when the name
        // already exists.
        unlink(p.node.c_str());
        unlink(p.classLink.c_str());
        if (symlink(name, p.node.c_str()))
            return Fail(p.node);
        if (symlink(classTarget_[p.index].c_str(), p.classLink.c_str()))
            return Fail(p.classLink);
        p.session = std::make_unique<Session>("lp" + std::to_string(p.index), *p.printer, out_, p.master, p.master);
        p.present = true;
        const auto& v = p.printer->version();
        std::printf("virtual-printer: %s serial %s version %02X%02X%02X%02X on %s\n", p.node.c_str(),
                    p.spec.serial.c_str(), v[0], v[1], v[2], v[3], name);
        std::fflush(stdout);
        return true;
    }

    // The node and class link go first, so the device disappears from the tree. The Session is
    // destroyed before the descriptors it uses are closed.
    void Unplug(UsbPrinter& p)
    {
        if (!p.present)
            return;
        unlink(p.node.c_str());
        unlink(p.classLink.c_str());
        p.session.reset();
        close(p.master);
        close(p.slave);
        p.master = p.slave = -1;
        p.present = false;
        std::printf("virtual-printer: %s unplugged\n", p.node.c_str());
        std::fflush(stdout);
    }

    Options& o_;
    Output& out_;
    std::string sys_, dev_;
    std::vector<std::string> classTarget_;
    std::vector<std::unique_ptr<UsbPrinter>> printers_;
};

}  // namespace

// Returns 2 without --root, 1 when the output, the tree or the env file cannot be set up, and 0
// once serving ends.
int UsbMode(Options& o)
{
    if (o.root.empty()) {
        std::fprintf(stderr, "virtual-printer usb: --root DIR is needed\n");
        return 2;
    }
    Output output;
    if (!Prepare(output, o))
        return 1;
    Tree tree(o, output);
    if (!tree.Build())
        return 1;
    // The env file holds two assignments, one per line, pointing at the sys and dev halves of the
    // tree for other processes to read.
    if (!WriteText(o.root + "/env", "ZELVO_SYSFS=" + o.root + "/sys\nZELVO_DEVFS=" + o.root + "/dev\n"))
        return 1;
    std::printf("virtual-printer: ready: ZELVO_SYSFS=%s/sys ZELVO_DEVFS=%s/dev\n", o.root.c_str(), o.root.c_str());
    std::fflush(stdout);
    tree.Serve();
    output.Save();
    return 0;
}

}  // namespace vprinter

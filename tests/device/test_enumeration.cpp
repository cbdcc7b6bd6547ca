// The listing of USB printers through the device-installation calls, with
// a fake of those calls that behaves as Windows does: a call that succeeds
// leaves the last error as it was. Built natively and for Windows (run
// under Wine), so the enumeration is tested where no printer is attached.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/CKXDevice.h"
#include "device/UsbPort.h"
#include "platform/DeviceInstallation.h"
#include "platform/Files.h"
#include "tests/support/TempDir.h"

using namespace zelvo::device;
using zelvo::platform::DeviceFailure;
namespace err = zelvo::platform::win32_error;

namespace {

constexpr unsigned long kInvalidParameter = 87;

struct FakeDeviceInfo {
    std::vector<std::string> paths;  // its printer-class interfaces
    bool vanished = false;  // removed after the set was taken
};

class FakeInstallation : public zelvo::platform::DeviceInstallation {
public:
    std::vector<FakeDeviceInfo> devices;
    bool setFails = false;
    int released = 0;

    bool OpenSet() override
    {
        if (setFails)
            return Fail(kInvalidParameter);
        m_open = true;
        return true;
    }
    bool EnumDevice(unsigned long index) override
    {
        EXPECT_TRUE(m_open);
        if (index >= devices.size())
            return Fail(err::kNoMoreItems);
        m_device = index;
        return true;
    }
    bool EnumInterface(unsigned long member) override
    {
        if (member >= devices[m_device].paths.size())
            return Fail(err::kNoMoreItems);
        m_member = member;
        return true;
    }
    bool InterfacePath(std::string& path) override
    {
        if (devices[m_device].vanished)
            return Fail(err::kNoSuchDevice);
        path = devices[m_device].paths[m_member];
        return true;
    }
    void Release() override
    {
        m_open = false;
        ++released;
    }
    unsigned long LastError() const override { return m_error; }

private:
    bool Fail(unsigned long error)
    {
        m_error = error;
        return false;
    }

    bool m_open = false;
    unsigned long m_device = 0;
    unsigned long m_member = 0;
    unsigned long m_error = 0;
};

std::string PrinterPath(const std::string& serial, const char* model = "vid_066f&pid_5100")
{
    return std::string("\\\\?\\usb#") + model + "#" + serial + "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
}

std::string Serial(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08d", 10000000 + n);
    return text;
}

TEST(Enumeration, ListsEveryPrinterUpToTen)
{
    for (const int printers : {0, 1, 3, 11}) {
        FakeInstallation system;
        for (int i = 0; i < printers; ++i)
            system.devices.push_back({{PrinterPath(Serial(i))}});
        UsbPort port;
        port.installation = &system;
        EnumerateUsbDevices(port);
        const int listed = std::min(printers, kMaxUsbDevices);
        ASSERT_EQ(port.count, listed) << printers << " printers";
        for (int i = 0; i < listed; ++i) {
            EXPECT_EQ(port.serial[i], Serial(i));
            EXPECT_EQ(port.path[i], PrinterPath(Serial(i)));
        }
        EXPECT_EQ(system.released, 1);
    }
}

// A device with no printer interface, another maker's printer, a device
// removed after the set was taken and a path without a numeric serial all
// leave the rest of the list whole.
TEST(Enumeration, SkipsWhatIsNotAPrinterAndGoesOn)
{
    FakeInstallation system;
    system.devices = {
        {{}},
        {{PrinterPath("12345678")}},
        {{PrinterPath("99999999", "vid_04b8&pid_0202")}},
        {{PrinterPath("55555555")}, true},
        // Asked with "!GPS": its path is no device here, so its name stays
        // empty and the dialog shows it as "(Other Device)".
        {{PrinterPath("AB123456", "VID_27A2&PID_A000")}},
        {{PrinterPath("23456789"), PrinterPath("34567890")}},
    };
    UsbPort port;
    port.installation = &system;
    EnumerateUsbDevices(port);
    ASSERT_EQ(port.count, 4);
    EXPECT_EQ(port.serial[0], "12345678");
    EXPECT_EQ(port.serial[1], "");
    EXPECT_EQ(port.path[1], PrinterPath("AB123456", "VID_27A2&PID_A000"));
    EXPECT_EQ(port.serial[2], "23456789");
    EXPECT_EQ(port.serial[3], "34567890");
    EXPECT_FALSE(port.HandleValid());
    EXPECT_EQ(port.selected, 0);
}

TEST(Enumeration, ASetThatCannotBeHadListsNothing)
{
    FakeInstallation system;
    system.setFails = true;
    system.devices = {{{PrinterPath("12345678")}}};
    CKXDevice dev;
    dev.m_usb.installation = &system;
    int count = -1;
    EXPECT_EQ(dev.ListDevices(&count, {}, 0x100000), kResultDeviceNotFound);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(system.released, 0);
}

// Listed by the count, gone by the open: the open's code stays what it was
// (1002: this printer was never opened) and the reason is that the
// printer was unplugged.
TEST(Enumeration, APrinterThatVanishesBeforeTheOpenIsUnplugged)
{
    TempDir dir;
    // The path names a file that stands for the device while it is there.
    const std::string node =
        zelvo::platform::Utf8FromPath(dir.path() / "usb#vid_066f&pid_5100#87654321#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}");
    ASSERT_LE(node.size(), kMaxDevicePath) << "the temporary folder's path is too long for a device path";
    dir.Write(std::filesystem::path(node).filename().string(), "");
    FakeInstallation system;
    system.devices = {{{node}}};
    g_bIdentifyPending = false;
    CKXDevice dev;
    dev.m_usb.installation = &system;
    int count = 0;
    ASSERT_EQ(dev.ListDevices(&count, {}, 0x100000), 0);
    ASSERT_EQ(count, 1);
    std::filesystem::remove(zelvo::platform::PathFromUtf8(node));
    EXPECT_EQ(dev.OpenDeviceEx("87654321", 0x100001), kResultDeviceNotFound);
    EXPECT_EQ(dev.m_usb.failure, DeviceFailure::Unplugged);
    g_bIdentifyPending = true;
}

// What the user is told for the errors Windows gives a failed open, read
// or write.
TEST(Enumeration, Win32ErrorsInTheUsersTerms)
{
    const std::pair<unsigned long, DeviceFailure> cases[] = {
        {0, DeviceFailure::None},
        {err::kSharingViolation, DeviceFailure::InUse},
        {err::kPipeBusy, DeviceFailure::InUse},
        {err::kAccessDenied, DeviceFailure::AccessDenied},
        {err::kFileNotFound, DeviceFailure::Unplugged},
        {err::kGenFailure, DeviceFailure::Unplugged},
        {err::kDeviceNotConnected, DeviceFailure::Unplugged},
        {err::kBrokenPipe, DeviceFailure::Unplugged},
        {err::kSemTimeout, DeviceFailure::TimedOut},
        {err::kOperationAborted, DeviceFailure::TimedOut},
        {kInvalidParameter, DeviceFailure::Other},
    };
    for (const auto& [error, failure] : cases)
        EXPECT_EQ(zelvo::platform::FailureOfWin32Error(error), failure) << error;
}

}  // namespace

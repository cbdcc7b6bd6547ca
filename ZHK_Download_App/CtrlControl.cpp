/*
 * Adapts CKXCtrl to IDownloadControl. Most methods forward a single call, a few copy between the
 * control's buffers and std::string, and the rest read the control's public members: its last
 * result, firmware version, USB table and answer header.
 */
#include "ZHK_Download_App/CtrlControl.h"

#include "control/CKXCtrl.h"

#include <array>
#include <cstring>

namespace zelvo::app {

namespace {

// The dialog shows versions from a 16-byte text.
constexpr std::size_t kVersionChars = 15;

}  // namespace

// nIndexOrCount is copied in and out because the control takes a pointer. name is left untouched
// for kListCount and is set for every other selector.
int CtrlControl::ListDevices(int& nIndexOrCount, std::string& name, std::uint32_t flags)
{
    // A serial slot's name is 9 bytes; the rest is room to spare.
    std::array<char, 64> buffer{};
    int value = nIndexOrCount;
    // The buffer is zeroed first, so strnlen finds the end of a shorter name and stops at 64 bytes
    // for a full one.
    const int r = m_ctrl.ListDevices(&value, buffer, flags);
    nIndexOrCount = value;
    if (flags != kListCount)
        name.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
    return r;
}

int CtrlControl::OpenDeviceEx(const std::string& device, std::uint32_t flags)
{
    return m_ctrl.OpenDeviceEx(device, flags);
}

int CtrlControl::GetVersion(std::string& text)
{
    std::string version;
    const int r = m_ctrl.GetVersion(&version);
    // A longer text keeps its first 15 characters, and a shorter one is kept whole; the text is
    // set even when r reports a failure.
    text = version.substr(0, std::min(version.size(), kVersionChars));
    return r;
}

int CtrlControl::CloseDevice() { return m_ctrl.CloseDevice(); }
int CtrlControl::DownloadFWFile(const std::string& path) { return m_ctrl.DownloadFWFile(path); }
int CtrlControl::DownloadFWErase() { return m_ctrl.DownloadFWErase(); }
int CtrlControl::DownloadFWDataLoad() { return m_ctrl.DownloadFWDataLoad(); }
int CtrlControl::DownloadFWVerify() { return m_ctrl.DownloadFWVerify(); }
int CtrlControl::DownloadFWReset() { return m_ctrl.DownloadFWReset(); }

int CtrlControl::DownloadFWStatus(int& step, int& status) { return m_ctrl.DownloadFWStatus(step, status); }

int CtrlControl::LastResult() const { return m_ctrl.m_nResult; }

unsigned CtrlControl::DisplayCode(int code) const
{
    // The display code depends on the firmware version the control has recorded so far.
    return CKXMessage::GetDisplayCode(code, m_ctrl.m_nFwVersion).Value();
}

std::string CtrlControl::ResultMessage(int code) const { return m_ctrl.Message().GetResultMessage(code); }

std::string CtrlControl::DevicePath(const std::string& serial) const
{
    const auto& usb = m_ctrl.m_usb;
    const int slot = usb.FindSerial(serial, true);
    // An unlisted serial gives an empty path rather than an index into node.
    return slot == zelvo::device::kNoDeviceSelected ? std::string{} : usb.node[static_cast<std::size_t>(slot)];
}

std::uint16_t CtrlControl::LanguageId() const { return m_ctrl.Message().LanguageId(); }

platform::DeviceFailure CtrlControl::LastDeviceFailure() const { return m_ctrl.m_usb.failure; }

std::string CtrlControl::LastAnswerCode() const
{
    // Header bytes 1..4 echo the command code; zeros when nothing came.
    const auto& header = m_ctrl.m_abHeader;
    // Copies header bytes 1 to 4 as a four-character string.
    std::string code(reinterpret_cast<const char*>(header.data()) + 1, 4);
    // Any NUL among the four bytes gives an empty string, so a header that was never filled reads
    // as unknown.
    return code.find('\0') == std::string::npos ? code : std::string();
}

void CtrlControl::SetLogSink(std::function<void(std::string_view)> sink) { m_ctrl.SetLogSink(std::move(sink)); }

}  // namespace zelvo::app

// The printer operations the download tool's dialog calls, as one small
// interface: the real control object sits behind it in the programs, a
// scripted fake in the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/DeviceFailure.h"

namespace zelvo::app {

// Selectors of ListDevices and OpenDeviceEx for USB printers.
inline constexpr std::uint32_t kListCount = 0x100000;
inline constexpr std::uint32_t kListName = 0x100001;

class IDownloadControl {
public:
    virtual ~IDownloadControl() = default;

    // kListCount: nIndexOrCount receives the number of printers.
    // kListName: nIndexOrCount is a list index, name receives its serial.
    [[nodiscard]] virtual int ListDevices(int& nIndexOrCount, std::string& name, std::uint32_t flags) = 0;
    [[nodiscard]] virtual int OpenDeviceEx(const std::string& device, std::uint32_t flags) = 0;
    // text receives at most 15 characters; empty when nothing was read.
    [[nodiscard]] virtual int GetVersion(std::string& text) = 0;
    [[nodiscard]] virtual int CloseDevice() = 0;

    [[nodiscard]] virtual int DownloadFWFile(const std::string& path) = 0;
    [[nodiscard]] virtual int DownloadFWErase() = 0;
    [[nodiscard]] virtual int DownloadFWDataLoad() = 0;
    [[nodiscard]] virtual int DownloadFWVerify() = 0;
    [[nodiscard]] virtual int DownloadFWReset() = 0;
    // On failure step and status are left as the caller set them.
    [[nodiscard]] virtual int DownloadFWStatus(int& step, int& status) = 0;

    // Result texts for the reports: the last result of any operation, its
    // two display bytes (high * 256 + low) for the firmware version now
    // known, and its message in the user's language.
    [[nodiscard]] virtual int LastResult() const = 0;
    [[nodiscard]] virtual unsigned DisplayCode(int code) const = 0;
    [[nodiscard]] virtual std::string ResultMessage(int code) const = 0;

    // Language of the result texts (0x0412 Korean, else English); the
    // dialog's own words follow it.
    [[nodiscard]] virtual std::uint16_t LanguageId() const { return 0x0409; }

    // Why the last open, read or write of the printer failed (in use,
    // refused, unplugged ...); None when it did not or nobody knows.
    [[nodiscard]] virtual platform::DeviceFailure LastDeviceFailure() const { return platform::DeviceFailure::None; }

    // The command code the last answer echoed ("!CSS" when the status
    // recovery answered in place of a lost answer); empty when unknown.
    [[nodiscard]] virtual std::string LastAnswerCode() const { return {}; }

    // Device node of the listed printer with exactly this serial; empty
    // when unknown.
    [[nodiscard]] virtual std::string DevicePath(const std::string& serial) const
    {
        (void)serial;
        return {};
    }

    // Where the control layer's own report lines go; the dialog sets its
    // log view here while it lives.
    virtual void SetLogSink(std::function<void(std::string_view)> sink) { (void)sink; }
};

}  // namespace zelvo::app

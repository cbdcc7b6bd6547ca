// IDownloadControl on the real control object.
#pragma once

#include "ZHK_Download_App/DownloadControl.h"

// A forward declaration is enough, because only a reference is held here.
class CKXCtrl;

namespace zelvo::app {

// Holds a reference to the control, never a copy or ownership, so the CKXCtrl must outlive this
// object; in Run, both are locals of the same scope.
class CtrlControl : public IDownloadControl {
public:
    // Explicit, so a CKXCtrl never converts to a CtrlControl implicitly.
    explicit CtrlControl(CKXCtrl& ctrl) : m_ctrl(ctrl) { }

    int ListDevices(int& nIndexOrCount, std::string& name, std::uint32_t flags) override;
    int OpenDeviceEx(const std::string& device, std::uint32_t flags) override;
    int GetVersion(std::string& text) override;
    int CloseDevice() override;
    int DownloadFWFile(const std::string& path) override;
    int DownloadFWErase() override;
    int DownloadFWDataLoad() override;
    int DownloadFWVerify() override;
    int DownloadFWReset() override;
    int DownloadFWStatus(int& step, int& status) override;
    int LastResult() const override;
    unsigned DisplayCode(int code) const override;
    std::string ResultMessage(int code) const override;
    void SetLogSink(std::function<void(std::string_view)> sink) override;
    std::string DevicePath(const std::string& serial) const override;
    std::uint16_t LanguageId() const override;
    platform::DeviceFailure LastDeviceFailure() const override;
    std::string LastAnswerCode() const override;

private:
    // Every call goes to this object; there is no state of its own.
    CKXCtrl& m_ctrl;
};

}  // namespace zelvo::app

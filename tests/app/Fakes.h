// A recording view and a scripted control object for the dialog logic.
#pragma once

#include "control/CKXMessage.h"
#include "ZHK_Download_App/DownloadControl.h"
#include "ZHK_Download_App/DownloadView.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::app::test {

// Every call is recorded into the public fields below for the tests to read back. InvokeOnUi runs
// the function at once on the caller's thread, so work posted to the UI takes effect before the
// call returns.
class FakeView : public IDownloadView {
public:
    void InvokeOnUi(const std::function<void()>& fn) override { fn(); }
    void ClearLog() override { log.clear(); }
    void AppendLogText(std::string_view text) override { log.emplace_back(text); }
    // Resetting the selection to -1 makes SelectedSerial return an empty string until SelectSerial
    // is called again.
    void ClearSerials() override
    {
        serials.clear();
        selected = -1;
    }
    void AddSerial(const std::string& s) override { serials.push_back(s); }
    int SerialCount() const override { return static_cast<int>(serials.size()); }
    void SelectSerial(int i) override { selected = i; }
    std::string SelectedSerial() const override
    {
        // A negative or out-of-range selection yields an empty string rather than an out-of-bounds
        // read.
        return selected >= 0 && selected < SerialCount() ? serials[selected] : std::string();
    }
    void ShowVersion(const std::string& v) override { version = v; }
    std::string FileEditText() const override { return fileEdit; }
    void ShowPageFields(const std::string& v, const std::string& file, const std::string& progress) override
    {
        pageVersion = v;
        fileEdit = file;
        // Only a change is recorded, so repeated identical progress texts appear once in
        // progressTexts. progressText starts empty, so a first call with an empty progress text is
        // not recorded.
        if (progress != progressText)
            progressTexts.push_back(progress);
        progressText = progress;
    }
    void SetProgressBar(int p) override { bar.push_back(p); }
    void MessageBox(const std::string& text) override { boxes.push_back(text); }
    void FailureBox(const std::string& text) override { failures.push_back(text); }
    bool AskYesNo(const std::string& text) override
    {
        // The question is recorded before it is answered, so questions also counts the prompts
        // that got a scripted no.
        questions.push_back(text);
        if (answers.empty())
            return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void EnableCommands(bool enabled) override
    {
        commandsEnabled = enabled;
        enableCalls.push_back(enabled);
    }
    void SetTexts(const ViewTexts& t) override { texts = t; }
    std::optional<std::string> ChooseFirmwareFile() override
    {
        // The dialog is counted even when chooseResult is left empty, in which case the empty
        // optional is returned.
        ++fileDialogs;
        return chooseResult;
    }
    void EndDialog() override { ++ended; }

    // Log lines without their time prefix and line end.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> out;
        for (const std::string& t : log) {
            std::string s = t;
            // The prefix is exactly 15 characters, '[' plus 12 time characters, ']' and a space,
            // so "[09:08:07.006] Done\r\n" becomes "Done". A line of only the prefix is kept as it
            // is, because its size must exceed 15.
            if (s.size() > 15 && s[0] == '[' && s[13] == ']' && s[14] == ' ')
                s = s.substr(15);
            // The loop removes any mix of trailing CR and LF, not just one.
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }

    std::vector<std::string> log;
    std::vector<std::string> serials;
    int selected = -1;
    std::string version;
    std::string fileEdit;
    std::string pageVersion;
    std::string progressText;
    std::vector<std::string> progressTexts;  // each change
    std::vector<int> bar;
    std::vector<std::string> boxes;
    std::vector<std::string> failures;
    std::vector<std::string> questions;
    std::deque<bool> answers;  // then yes
    bool commandsEnabled = true;
    std::vector<bool> enableCalls;
    ViewTexts texts;
    std::optional<std::string> chooseResult;
    int fileDialogs = 0;
    int ended = 0;
};

// One scripted reply to DownloadFWStatus. step and status reach the caller only when result is 0.
struct StatusAnswer {
    int result = 0;
    int step = 0;
    int status = 0;
};

// Each override appends a description to calls and stores its return value in last through Set, so
// LastResult always reports the most recent call.
class FakeControl : public IDownloadControl {
public:
    int ListDevices(int& n, std::string& name, std::uint32_t flags) override
    {
        // In count mode, n receives the number of serials, and the call returns 1002 when there
        // are none. Otherwise n is read as an index.
        if (flags == kListCount) {
            calls.push_back("ListDevices count");
            n = static_cast<int>(serials.size());
            return Set(serials.empty() ? 1002 : 0);
        }
        calls.push_back("ListDevices " + std::to_string(n));
        const auto i = static_cast<std::size_t>(n);
        // A non-zero nameResults entry fails that index and leaves name untouched. An index past
        // serials returns 0, also without touching name.
        if (i < nameResults.size() && nameResults[i] != 0)
            return Set(nameResults[i]);
        if (i < serials.size())
            name = serials[i];
        return Set(0);
    }
    int OpenDeviceEx(const std::string& device, std::uint32_t flags) override
    {
        calls.push_back("OpenDeviceEx " + device + " " + std::to_string(flags));
        return Set(openResult);
    }
    int GetVersion(std::string& text) override
    {
        calls.push_back("GetVersion");
        // A failing version call clears text, so callers never see a stale version.
        text = versionResult == 0 ? versionText : std::string();
        return Set(versionResult);
    }
    int CloseDevice() override
    {
        calls.push_back("CloseDevice");
        return Set(closeResult);
    }
    int DownloadFWFile(const std::string& path) override
    {
        calls.push_back("DownloadFWFile " + path);
        // An empty path fails with 21 before the "file" hook or step result is consulted.
        return Set(path.empty() ? 21 : Step("file"));
    }
    int DownloadFWErase() override { return Call("DownloadFWErase", "erase"); }
    int DownloadFWDataLoad() override { return Call("DownloadFWDataLoad", "load"); }
    int DownloadFWVerify() override { return Call("DownloadFWVerify", "verify"); }
    int DownloadFWReset() override { return Call("DownloadFWReset", "reset"); }
    int DownloadFWStatus(int& step, int& status) override
    {
        calls.push_back("DownloadFWStatus");
        // The hook runs before an answer is chosen, so it can change statuses for this very call.
        if (auto h = hooks.find("status"); h != hooks.end())
            h->second();
        // Once the queue is empty, every further poll returns statusFallback, which reports step 4
        // at 100 by default.
        StatusAnswer a = statusFallback;
        if (!statuses.empty()) {
            a = statuses.front();
            statuses.pop_front();
        }
        if (a.result == 0) {
            step = a.step;
            status = a.status;
        }
        return Set(a.result);
    }
    int LastResult() const override { return last; }
    unsigned DisplayCode(int code) const override
    {
        // 1002 maps to 0x9432. Every other code maps to 0x3000 plus its last two decimal digits,
        // so both 4 and 1004 give 0x3004.
        return code == 1002 ? 0x9432u : 0x3000u + static_cast<unsigned>(code % 100);
    }
    // The built-in texts (no message files) in the fake's language.
    std::string ResultMessage(int code) const override { return std::string(CKXMessage::BuiltinText(code, Korean())); }
    std::uint16_t LanguageId() const override { return langId; }
    zelvo::platform::DeviceFailure LastDeviceFailure() const override { return failure; }
    std::string LastAnswerCode() const override { return answerCode; }
    std::string DevicePath(const std::string&) const override { return devicePath; }
    bool Korean() const { return langId == CKXMessage::kLangKorean; }

    // The usual printer: each phase answers 50, then 100.
    void ScriptHappyStatuses()
    {
        // Seven answers: step 1 at 0, then steps 2 to 4. A fresh FakeControl has an empty queue,
        // and answers are consumed, so each flash run needs this script again.
        statuses = {{0, 1, 0}, {0, 2, 50}, {0, 2, 100}, {0, 3, 50}, {0, 3, 100}, {0, 4, 50}, {0, 4, 100}};
    }

    std::vector<std::string> serials;
    std::vector<int> nameResults;
    int openResult = 0;
    // The expected log and prompt lines in the tests quote this default.
    std::string versionText = "00010234";
    int versionResult = 0;
    int closeResult = 0;
    // Keyed "file", "erase", "load", "verify" and "reset". Any missing key succeeds with 0.
    std::map<std::string, int> stepResults;
    // Keyed like stepResults, plus "status". Each hook runs before its call's result is chosen.
    std::map<std::string, std::function<void()>> hooks;
    std::deque<StatusAnswer> statuses;
    StatusAnswer statusFallback{0, 4, 100};
    std::vector<std::string> calls;
    int last = 0;
    std::uint16_t langId = CKXMessage::kLangEnglish;
    zelvo::platform::DeviceFailure failure = zelvo::platform::DeviceFailure::None;
    std::string answerCode = "!CSS";
    std::string devicePath;

private:
    int Set(int r)
    {
        last = r;
        return r;
    }
    int Step(const std::string& key)
    {
        // The hook runs before the lookup, so it can set stepResults for the same call.
        if (auto h = hooks.find(key); h != hooks.end())
            h->second();
        const auto it = stepResults.find(key);
        return it == stepResults.end() ? 0 : it->second;
    }
    int Call(const char* name, const std::string& key)
    {
        calls.emplace_back(name);
        return Set(Step(key));
    }
};

}  // namespace zelvo::app::test

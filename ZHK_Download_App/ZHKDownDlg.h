// Firmware page of the download tool, without a toolkit: choose file,
// Version, start download, the 300 ms progress timer, and the worker
// thread that runs the download sequence.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "ZHK_Download_App/DownloadTimings.h"
#include "ZHK_Download_App/DownloadView.h"

namespace zelvo::app {

class CZHK_DownloadDlg;
class IDownloadControl;

inline constexpr const char* kPageTitle = "Download Zelvo F/W";

// Bar position of a status answer; any other step leaves `current`.
[[nodiscard]] int MapProgress(int step, int status, int current);

class CZHKDownDlg {
public:
    explicit CZHKDownDlg(CZHK_DownloadDlg& owner);
    // Waits for the worker: it uses the owner's control object to the end.
    ~CZHKDownDlg();
    CZHKDownDlg(const CZHKDownDlg&) = delete;
    CZHKDownDlg& operator=(const CZHKDownDlg&) = delete;

    void OnInitDialog();
    void OnChooseFile();
    void OnVersion();
    // True when the worker was started: the printer is open, no download
    // runs, and the chosen file passed the check and the user confirmed
    // (with no file chosen at all it starts and fails with result 21).
    bool OnDownload();
    // Timer 1009, every 300 ms, on the user-interface thread.
    void OnTimer();

    [[nodiscard]] bool WorkerRunning() const { return m_bWorkerRunning.load(); }
    // Waits until the worker thread has ended. Not from inside the worker.
    void JoinWorker();
    // True when the last download reached its end with every step, poll
    // and the final close succeeded.
    [[nodiscard]] bool LastDownloadSucceeded() const { return m_bSucceeded.load(); }

    std::atomic<int> m_nFWStep{0};
    std::atomic<int> m_nFWStatus{0};
    std::atomic<int> m_nProgress{0};
    std::atomic<int> m_bFailed{0};
    std::atomic<int> m_bNewStatus{0};
    std::string m_strProgress;  // user-interface thread only
    std::string m_strVersion;  // user-interface thread only
    // The command line has refused other names unless told to send them.
    bool m_bAcceptAnyName = false;  // user-interface thread only

private:
    friend unsigned ExecutionThreadProc(CZHKDownDlg* page, std::string file);

    // How a download that did not complete ended, for the user.
    struct Failure {
        DownloadPhase phase;
        std::string reason;  // the result text, or why the phase was given up
    };

    bool PageReady();
    bool ConfirmDownload(const std::string& file);
    // The text beside the bar: the phase and position, the restart's
    // seconds left, or the phase that failed. User-interface thread.
    [[nodiscard]] std::string ProgressText() const;
    void ShowProgress();
    void ShowFailure(const Failure& failure);
    void Fail(DownloadPhase phase, std::string reason);
    void FailStep(DownloadPhase phase, int result);
    void ReadFields();
    void WriteFields();
    void ShowFieldsFromWorker();
    int StepFile(const std::string& file);
    int StepCall(const char* name, int (IDownloadControl::*call)());
    int StepStatus();
    // One polling phase; false when it ended without reaching 100.
    bool PollPhase(const char* statusText, const char* phaseName, DownloadPhase phase);
    void RestartWait();
    void ShowPhase(DownloadPhase phase, int percent);
    bool RunSequence(const std::string& file);

    CZHK_DownloadDlg& m_owner;
    std::thread m_worker;
    std::atomic<bool> m_bWorkerRunning{false};
    std::atomic<bool> m_bSucceeded{false};
    // Shown beside the bar; -1 before the first download.
    std::atomic<int> m_nPhase{-1};
    std::atomic<bool> m_bPhaseFailed{false};
    std::atomic<int> m_nRestartLeft{0};  // seconds
    std::optional<Failure> m_failure;  // the worker's
};

// The worker thread's procedure; `file` is its own copy of the path.
unsigned ExecutionThreadProc(CZHKDownDlg* page, std::string file);

}  // namespace zelvo::app

// Zelvo_Download's Win32 window driven through a whole download against
// the virtual printer on a named pipe (started by dialog_e2e.sh): Search
// finds and opens it, the download runs on the worker, the bar and the
// log follow, and the final message box ends the run. With ZELVO_SHOT set
// the window is saved there as a bitmap just before that box.
//
//   test_win32_dialog FIRMWARE.rbn
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#undef MessageBox

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "control/CKXCtrl.h"
#include "control/CKXMessage.h"
#include "ZHK_Download_App/CtrlControl.h"
#include "ZHK_Download_App/win32/DownloadDialog.h"
#include "ZHK_Download_App/ZHKDownDlg.h"
#include "ZHK_Download_App/win32/resource.h"

using namespace zelvo::app;

namespace {

DownloadDialog* g_dialog = nullptr;

// The window as the screen shows it, as a 24-bit bottom-up bitmap file.
bool SaveWindow(HWND window, const char* path)
{
    RECT r{};
    ::GetWindowRect(window, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::GdiFlush();
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + size;
    bool ok = false;
    if (FILE* f = std::fopen(path, "wb")) {
        ok = std::fwrite(&file, sizeof file, 1, f) == 1 && std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f) == 1 &&
             std::fwrite(bits, 1, size, f) == size;
        ok = std::fclose(f) == 0 && ok;
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return ok;
}

HWND PageOf(HWND dialog)
{
    HWND page = ::GetWindow(::GetDlgItem(dialog, IDC_TAB), GW_CHILD);
    while (page != nullptr && ::GetDlgItem(page, IDC_DOWNLOAD) == nullptr)
        page = ::GetWindow(page, GW_HWNDNEXT);
    return page;
}

std::wstring TextOf(HWND control)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

void Click(HWND parent, int id)
{
    ::PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(parent, id)));
}

}  // namespace

int main()
{
    // The firmware's path in UTF-16, as the dialog's chooser gives it: the
    // ANSI arguments would lose a Korean folder name.
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 2) {
        std::fprintf(stderr, "usage: test_win32_dialog FIRMWARE.rbn\n");
        return 2;
    }
    const std::string firmware = Narrow(argv[1]);
    ::LocalFree(argv);
    CKXCtrl ctrl;
    CtrlControl control(ctrl);
    // The logic's own waits (polls, the restart) run ten times faster; the
    // printer's phases keep their real length.
    DialogServices services = DialogServices::System();
    services.sleep = [](std::chrono::milliseconds wait) { ::Sleep(static_cast<DWORD>(wait.count() / 10)); };
    DownloadDialog dialog(control, services);

    std::vector<std::string> boxes;
    std::string log;
    int bar = -1;
    dialog.SetFileChooser([&] { return std::optional<std::string>(firmware); });
    dialog.SetQuestionHandler([](const std::string& text) {
        std::fprintf(stderr, "question: %s\n", text.c_str());
        return true;
    });
    // The first Search finds nothing (the pipe list is hidden), so the log
    // shows a device text in the system's language; the box that follows
    // brings the list back and searches again.
    const char* listed = std::getenv("ZELVO_PIPE_PRINTERS");
    const std::string pipes = listed != nullptr ? listed : "";
    dialog.SetMessageBoxHandler([&](const std::string& text) {
        boxes.push_back(text);
        std::fprintf(stderr, "message box: %s\n", text.c_str());
        // The first box is the one of the empty Search (in the system's
        // language).
        if (boxes.size() == 1) {
            ::_putenv_s("ZELVO_PIPE_PRINTERS", pipes.c_str());
            Click(dialog.Window(), IDC_SEARCH);
            return;
        }
        // Let the last changes paint before the picture is taken.
        for (int i = 0; i < 10; ++i) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            ::Sleep(20);
        }
        if (const char* shot = std::getenv("ZELVO_SHOT"); shot != nullptr && *shot != '\0' && !SaveWindow(dialog.Window(), shot))
            std::fprintf(stderr, "cannot write %s\n", shot);
        log = Narrow(TextOf(::GetDlgItem(dialog.Window(), IDC_LOG)));
        bar = static_cast<int>(::SendDlgItemMessageW(PageOf(dialog.Window()), IDC_PROGRESS, PBM_GETPOS, 0, 0));
        // Exit once the worker has ended (it is still in this box now).
        ::SetTimer(dialog.Window(), 79, 100, nullptr);
    });
    dialog.SetOnShown([&](HWND window) {
        ::_putenv_s("ZELVO_PIPE_PRINTERS", "");
        Click(window, IDC_SEARCH);
        ::SetTimer(window, 77, 100, [](HWND w, UINT, UINT_PTR, DWORD) {
            // Once the printer is open and listed, start the download.
            if (::SendDlgItemMessageW(w, IDC_SERIALS, CB_GETCOUNT, 0, 0) > 0) {
                ::KillTimer(w, 77);
                if (HWND page = PageOf(w); page != nullptr)
                    Click(page, IDC_DOWNLOAD);
            }
        });
    });

    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        // A hung run fails instead of blocking the tests.
        while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(std::getenv("ZELVO_DIALOG_LIMIT") ? std::atoi(std::getenv("ZELVO_DIALOG_LIMIT")) : 120))
            ::Sleep(100);
        if (!done) {
            std::fprintf(stderr, "FAIL: the download did not end within 120 s; log:\n%s\n",
                         Narrow(TextOf(::GetDlgItem(dialog.Window(), IDC_LOG))).c_str());
            std::_Exit(1);
        }
    });
    HHOOK hook = ::SetWindowsHookExW(
        WH_GETMESSAGE,
        [](int code, WPARAM w, LPARAM l) -> LRESULT {
            auto* msg = reinterpret_cast<MSG*>(l);
            if (code == HC_ACTION && w == PM_REMOVE && msg->message == WM_TIMER && msg->wParam == 79 &&
                g_dialog != nullptr && !g_dialog->Logic().Page().WorkerRunning()) {
                ::KillTimer(msg->hwnd, 79);
                ::PostMessageW(msg->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            return ::CallNextHookEx(nullptr, code, w, l);
        },
        nullptr, ::GetCurrentThreadId());
    g_dialog = &dialog;
    const INT_PTR ran = dialog.Run(::GetModuleHandleW(nullptr));
    done = true;
    ::UnhookWindowsHookEx(hook);
    if (ran == -1 || ran == 0)
        std::fprintf(stderr, "the dialog did not run (%lld, error %lu)\n", static_cast<long long>(ran), ::GetLastError());
    watchdog.join();

    bool ok = true;
    auto expect = [&](bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "FAIL: %s\n", what);
            ok = false;
        }
    };
    expect(boxes.size() == 2, "two message boxes");
    const bool korean = CKXMessage::LanguageFromEnvironment() == 0x0412;
    expect(log.find(korean ? "[iError] 1002 - 0: [장치] 찾기 실패" : "[iError] 1002 - 0: [Device] Device not found") !=
               std::string::npos,
           "the device text in the system's language");
    expect(bar == 100, "the bar at 100 after the verify");
    // The layout follows the screen's DPI (dialog_e2e.sh sets it).
    if (const char* dpi = std::getenv("ZELVO_EXPECT_DPI"); dpi != nullptr && *dpi != '\0') {
        std::fprintf(stderr, "layout made for %u DPI\n", dialog.Dpi());
        expect(dialog.Dpi() == static_cast<UINT>(std::atoi(dpi)), "the layout at the screen's DPI");
    }
    for (const char* line : {"The number of connected devices = 1", "[QEL F/W] Version : 00000300", "*** Enter ExecutionThreadProc ***",
                             "[E]DownloadFWFile - OK", "Verify Status(100)", "[E]DownloadFWReset - OK", "Firmware Download Completed!!"})
        expect(log.find(line) != std::string::npos, line);
    if (!ok)
        std::fprintf(stderr, "log:\n%s\n", log.c_str());
    expect(korean || (!boxes.empty() && boxes.back() == "Please, Search Device and Open again!!"), "the completion box");
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

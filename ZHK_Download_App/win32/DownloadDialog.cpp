/*
 * Implements IDownloadView with a Win32 modal dialog whose tab control holds the firmware page as
 * a child dialog. Both window procedures find the DownloadDialog through DWLP_USER, stored at
 * WM_INITDIALOG. OnInitDialog builds the page, creates the CZHK_DownloadDlg logic and starts the
 * progress timer; until the logic exists, messages get default handling. Buttons go to the logic
 * or its page, the timer goes to the page's OnTimer, and view calls from other threads are carried
 * over by a private message sent with SendMessage. Optional handlers can replace the system's
 * message boxes, yes/no question and file dialog.
 */
#include "ZHK_Download_App/win32/DownloadDialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <richedit.h>

#include <array>
#include <vector>

#include "ZHK_Download_App/ZHKDownDlg.h"
#include "ZHK_Download_App/win32/resource.h"

namespace zelvo::app {

namespace {

// The worker hands window changes over with this message; SendMessage
// blocks it until the window's thread has run them, so lines keep order.
constexpr UINT kInvokeMessage = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1009;

#ifndef WM_DPICHANGED
// Some older headers lack this message, so its number is given here.
#define WM_DPICHANGED 0x02E0
#endif

// The dots per inch of the window's monitor (Windows 10's call when there
// is one), else of the screen.
UINT DpiOf(HWND window)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up once at run time, so the program still starts where user32 has no GetDpiForWindow.
    static const auto getDpi = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpi != nullptr)
        if (const UINT dpi = getDpi(window); dpi != 0)
            return dpi;
    HDC dc = ::GetDC(window);
    const int dpi = dc != nullptr ? ::GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc != nullptr)
        ::ReleaseDC(window, dc);
    // 96 is the fallback when neither source gives a value.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Null until WM_INITDIALOG has stored the pointer.
DownloadDialog* Self(HWND window) { return reinterpret_cast<DownloadDialog*>(::GetWindowLongPtrW(window, DWLP_USER)); }

std::wstring WindowText(HWND control)
{
    const int n = ::GetWindowTextLengthW(control);
    // One extra character for the terminator; the text is then cut to what was actually copied.
    std::wstring text(static_cast<std::size_t>(std::max(n, 0)) + 1, L'\0');
    const int got = ::GetWindowTextW(control, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(std::max(got, 0)));
    return text;
}

}  // namespace

std::wstring Widen(std::string_view text)
{
    if (text.empty())
        return {};
    // The first call only measures and the second fills; a failed measure gives n = 0 and an empty
    // result.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string Narrow(std::wstring_view text)
{
    if (text.empty())
        return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

DownloadDialog::DownloadDialog(IDownloadControl& ctrl, DialogServices services)
    : m_ctrl(ctrl), m_services(std::move(services))
{
}

DownloadDialog::~DownloadDialog()
{
    // The title font is created by Layout and owned here.
    if (m_titleFont != nullptr)
        ::DeleteObject(m_titleFont);
}

void DownloadDialog::SetMessageBoxHandler(std::function<void(const std::string&)> handler)
{
    m_messageBoxHandler = std::move(handler);
}
void DownloadDialog::SetFileChooser(std::function<std::optional<std::string>()> chooser)
{
    m_fileChooser = std::move(chooser);
}
void DownloadDialog::SetQuestionHandler(std::function<bool(const std::string&)> handler)
{
    m_questionHandler = std::move(handler);
}
void DownloadDialog::SetOnShown(std::function<void(HWND)> onShown) { m_onShown = std::move(onShown); }

INT_PTR DownloadDialog::Run(HINSTANCE instance)
{
    m_instance = instance;
    m_uiThread = ::GetCurrentThreadId();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    // The rich-edit class of the log view lives in msftedit.dll.
    ::LoadLibraryW(L"msftedit.dll");
    // Blocks until EndDialog; the logic is reset afterwards, so the page and its worker are gone
    // before Run returns.
    const INT_PTR result = ::DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ZHK_DOWNLOAD_DIALOG), nullptr, MainProc,
                                             reinterpret_cast<LPARAM>(this));
    m_logic.reset();
    return result;
}

void DownloadDialog::OnInitDialog(HWND dialog)
{
    m_dialog = dialog;
    if (HICON icon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); icon != nullptr) {
        ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    HWND tab = ::GetDlgItem(dialog, IDC_TAB);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    std::wstring tabText = L"Zelvo";
    item.pszText = tabText.data();
    ::SendMessageW(tab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    ::SetWindowTextW(dialog, L"Zelvo");

    // The firmware page, a child of the tab control, inside its client area.
    m_page = ::CreateDialogParamW(m_instance, MAKEINTRESOURCEW(IDD_DOWN_PAGE), tab, PageProc,
                                  reinterpret_cast<LPARAM>(this));
    // The page must be placed before its title and progress bar are set up.
    Layout(DpiOf(dialog));
    ::SetWindowTextW(::GetDlgItem(m_page, IDC_TITLE), Widen(kPageTitle).c_str());
    ::SendDlgItemMessageW(m_page, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
    ::SendDlgItemMessageW(m_page, IDC_PROGRESS, PBM_SETPOS, 0, 0);

    // Created only after both windows exist, because its OnInitDialog writes to the view at once.
    m_logic = std::make_unique<CZHK_DownloadDlg>(m_ctrl, *this, m_services);
    m_logic->OnInitDialog();
    ::SetTimer(dialog, kTimerId, static_cast<UINT>(kTimerTick.count()), nullptr);
    if (m_onShown)
        m_onShown(dialog);
}

void DownloadDialog::Layout(UINT dpi)
{
    // The templates' dialog units follow the font, which follows the DPI;
    // what is placed in pixels here is scaled from 96 DPI.
    const auto px = [dpi](int at96) { return ::MulDiv(at96, static_cast<int>(dpi), 96); };
    HWND tab = ::GetDlgItem(m_dialog, IDC_TAB);
    RECT client{};
    ::GetClientRect(tab, &client);
    ::SetWindowPos(m_page, nullptr, px(5), px(25), client.right - px(10), client.bottom - px(30),
                   SWP_NOZORDER | SWP_SHOWWINDOW);

    HWND title = ::GetDlgItem(m_page, IDC_TITLE);
    LOGFONTW font{};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(m_page, WM_GETFONT, 0, 0)), sizeof font, &font);
    font.lfWeight = 300;
    font.lfHeight = px(30);
    // The new font is set before the old one is deleted, so the title never holds a deleted font.
    HFONT old = m_titleFont;
    m_titleFont = ::CreateFontIndirectW(&font);
    ::SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(m_titleFont), TRUE);
    if (old != nullptr)
        ::DeleteObject(old);
    m_dpi = dpi;
}

bool DownloadDialog::OnMainCommand(int id)
{
    switch (id) {
    case IDC_SEARCH: m_logic->OnSearch(); return true;
    case IDC_OPEN: m_logic->OnOpen(); return true;
    case IDC_CLOSE: m_logic->OnClose(); return true;
    case IDOK: m_logic->OnExit(); return true;
    case IDCANCEL:
        // Escape and the window's close button: refused while a download
        // runs or its worker has not ended.
        if (m_logic->CanClose())
            EndDialog();
        return true;
    default: return false;
    }
}

void DownloadDialog::OnPageCommand(int id)
{
    switch (id) {
    case IDC_CHOOSE: m_logic->Page().OnChooseFile(); break;
    case IDC_DOWNLOAD: m_logic->Page().OnDownload(); break;
    case IDC_VERSION_BUTTON: m_logic->Page().OnVersion(); break;
    default: break;
    }
}

INT_PTR CALLBACK DownloadDialog::MainProc(HWND dialog, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(dialog, DWLP_USER, l);
        reinterpret_cast<DownloadDialog*>(l)->OnInitDialog(dialog);
        return TRUE;
    }
    DownloadDialog* self = Self(dialog);
    if (self == nullptr || !self->m_logic)
        return FALSE;
    switch (message) {
    // `l` points to the sender's function object, which stays alive because SendMessage waits for
    // this handler to return.
    case kInvokeMessage: (*reinterpret_cast<const std::function<void()>*>(l))(); return TRUE;
    case WM_TIMER:
        if (w == kTimerId)
            self->m_logic->Page().OnTimer();
        return TRUE;
    case WM_COMMAND:
        // `l == 0` also accepts commands that no control sent.
        if (HIWORD(w) == BN_CLICKED || l == 0)
            return self->OnMainCommand(LOWORD(w)) ? TRUE : FALSE;
        return FALSE;
    // The close button goes the same guarded way as Escape.
    case WM_CLOSE: self->OnMainCommand(IDCANCEL); return TRUE;
    case WM_DPICHANGED: {
        // Moved to a monitor of another DPI: Windows scales the templates'
        // controls (per-monitor v2); the window takes the size it suggests
        // and what was placed in pixels is placed again.
        const auto* suggested = reinterpret_cast<const RECT*>(l);
        ::SetWindowPos(dialog, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        // The new DPI is in the high word of `w`.
        self->Layout(HIWORD(w));
        return TRUE;
    }
    // The timer is stopped so no tick reaches a window being destroyed.
    case WM_DESTROY: ::KillTimer(dialog, kTimerId); return FALSE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK DownloadDialog::PageProc(HWND page, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(page, DWLP_USER, l);
        return TRUE;
    }
    DownloadDialog* self = Self(page);
    // Only button clicks are handled, and only once the logic exists.
    if (self != nullptr && self->m_logic && message == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
        self->OnPageCommand(LOWORD(w));
        return TRUE;
    }
    return FALSE;
}

void DownloadDialog::InvokeOnUi(const std::function<void()>& fn)
{
    // Runs directly on the user-interface thread or before the dialog exists; otherwise
    // SendMessage blocks the caller until the window's thread has run it.
    if (::GetCurrentThreadId() == m_uiThread || m_dialog == nullptr) {
        fn();
        return;
    }
    ::SendMessageW(m_dialog, kInvokeMessage, 0, reinterpret_cast<LPARAM>(&fn));
}

void DownloadDialog::ClearLog() { ::SetDlgItemTextW(m_dialog, IDC_LOG, L""); }

void DownloadDialog::AppendLogText(std::string_view text)
{
    // One line per paragraph; the rich edit shows "\r" as the line end.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    HWND log = ::GetDlgItem(m_dialog, IDC_LOG);
    const std::wstring line = Widen(text) + L"\r";
    ::SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    ::SendMessageW(log, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.c_str()));
    ::SendMessageW(log, WM_VSCROLL, SB_BOTTOM, 0);
}

void DownloadDialog::ClearSerials() { ::SendDlgItemMessageW(m_dialog, IDC_SERIALS, CB_RESETCONTENT, 0, 0); }

void DownloadDialog::AddSerial(const std::string& serial)
{
    const std::wstring text = Widen(serial);
    ::SendDlgItemMessageW(m_dialog, IDC_SERIALS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int DownloadDialog::SerialCount() const
{
    return static_cast<int>(::SendDlgItemMessageW(m_dialog, IDC_SERIALS, CB_GETCOUNT, 0, 0));
}

void DownloadDialog::SelectSerial(int index)
{
    ::SendDlgItemMessageW(m_dialog, IDC_SERIALS, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

std::string DownloadDialog::SelectedSerial() const { return Narrow(WindowText(::GetDlgItem(m_dialog, IDC_SERIALS))); }

void DownloadDialog::ShowVersion(const std::string& version)
{
    ::SetDlgItemTextW(m_dialog, IDC_FW_VERSION, Widen(version).c_str());
}

std::string DownloadDialog::FileEditText() const { return Narrow(WindowText(::GetDlgItem(m_page, IDC_FILE_EDIT))); }

void DownloadDialog::ShowPageFields(const std::string& version, const std::string& file, const std::string& progress)
{
    ::SetDlgItemTextW(m_page, IDC_VERSION_EDIT, Widen(version).c_str());
    const std::wstring path = Widen(file);
    // Rewritten only when the text differs, so text being edited is not replaced on every update.
    if (WindowText(::GetDlgItem(m_page, IDC_FILE_EDIT)) != path)
        ::SetDlgItemTextW(m_page, IDC_FILE_EDIT, path.c_str());
    ::SetDlgItemTextW(m_page, IDC_PROGRESS_TEXT, Widen(progress).c_str());
}

void DownloadDialog::SetProgressBar(int position)
{
    ::SendDlgItemMessageW(m_page, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void DownloadDialog::MessageBox(const std::string& text)
{
    // A set handler replaces the system box entirely.
    if (m_messageBoxHandler) {
        m_messageBoxHandler(text);
        return;
    }
    ::MessageBoxW(m_dialog, Widen(text).c_str(), L"Zelvo", MB_OK);
}

void DownloadDialog::FailureBox(const std::string& text)
{
    if (m_messageBoxHandler) {
        m_messageBoxHandler(text);
        return;
    }
    ::MessageBoxW(m_dialog, Widen(text).c_str(), L"Zelvo", MB_OK | MB_ICONWARNING);
}

bool DownloadDialog::AskYesNo(const std::string& text)
{
    if (m_questionHandler)
        return m_questionHandler(text);
    // The system's own Yes and No buttons, in the system's language.
    return ::MessageBoxW(m_dialog, Widen(text).c_str(), L"Zelvo", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void DownloadDialog::EnableCommands(bool enabled)
{
    // Disables or enables the command buttons of both the main dialog and the page together.
    for (int id : {IDC_SEARCH, IDC_OPEN, IDC_CLOSE, IDOK})
        ::EnableWindow(::GetDlgItem(m_dialog, id), enabled ? TRUE : FALSE);
    for (int id : {IDC_VERSION_BUTTON, IDC_DOWNLOAD})
        ::EnableWindow(::GetDlgItem(m_page, id), enabled ? TRUE : FALSE);
}

void DownloadDialog::SetTexts(const ViewTexts& texts)
{
    ::SetDlgItemTextW(m_dialog, IDC_SEARCH, Widen(texts.search).c_str());
    ::SetDlgItemTextW(m_dialog, IDOK, Widen(texts.exit).c_str());
    ::SetDlgItemTextW(m_dialog, IDC_FW_LABEL, Widen(texts.fwVersion).c_str());
    ::SetDlgItemTextW(m_page, IDC_DOWNLOAD, Widen(texts.download).c_str());
}

std::optional<std::string> DownloadDialog::ChooseFirmwareFile()
{
    if (m_fileChooser)
        return m_fileChooser();
    // 32768 wide characters leave room for long paths.
    std::array<wchar_t, 32768> path{};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_dialog;
    // "F/W File(*.rbn)|*.rbn|" in the system's form.
    static constexpr wchar_t kFilter[] = L"F/W File(*.rbn)\0*.rbn\0";
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    // Cancel or a dialog failure gives no file.
    if (!::GetOpenFileNameW(&ofn))
        return std::nullopt;
    return Narrow(path.data());
}

// Ends the modal loop in Run with IDOK.
void DownloadDialog::EndDialog() { ::EndDialog(m_dialog, IDOK); }

}  // namespace zelvo::app

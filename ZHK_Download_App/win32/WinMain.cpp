// Zelvo_Download.exe: the firmware download dialog on Windows.
#include <windows.h>

#include "control/CKXCtrl.h"
#include "ZHK_Download_App/CtrlControl.h"
#include "ZHK_Download_App/win32/DownloadDialog.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    using namespace zelvo::app;
    // The control object lives as long as the dialog; its destruction
    // closes a printer that is still open.
    CKXCtrl ctrl;
    // Waits inside a command keep the window painted.
    ctrl.SetPumpHook([] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    });
    CtrlControl control(ctrl);
    DownloadDialog dialog(control, DialogServices::System());
    dialog.Run(instance);
    return 0;
}

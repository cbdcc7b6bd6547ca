#include "ZHK_Download_App/ZHK_DownloadApp.h"

#include "control/CKXCtrl.h"
#include "ZHK_Download_App/CtrlControl.h"
#include "ZHK_Download_App/DownloadWindow.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace zelvo::app {

bool CZHK_DownloadApp::InitInstance()
{
    QCoreApplication::setOrganizationName(QString::fromUtf8(kSettingsKey));
    QCoreApplication::setApplicationName(QString::fromUtf8(kProgramName));

    // The control object lives as long as the dialog; its destruction
    // closes a printer that is still open.
    CKXCtrl ctrl;
    // Waits inside a command keep the window painted, without letting the
    // user start another command meanwhile.
    ctrl.SetPumpHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    CtrlControl control(ctrl);
    {
        DownloadWindow dialog(control, DialogServices::System());
        dialog.exec();
    }
    return false;
}

}  // namespace zelvo::app

/*
 * Starts the windowed tool: the Qt event loop runs only when InitInstance succeeds, and otherwise
 * the program exits with status 0.
 */
#include "ZHK_Download_App/ZHK_DownloadApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    zelvo::app::CZHK_DownloadApp theApp;
    return theApp.InitInstance() ? app.exec() : 0;
}

// Application object of Zelvo_Download: runs the main dialog modally and
// ends with it.
#pragma once

namespace zelvo::app {

class CZHK_DownloadApp {
public:
    // The organisation and program names of the settings.
    static constexpr const char* kSettingsKey = "Local AppWizard-Generated Applications";
    static constexpr const char* kProgramName = "Zelvo_Download";

    // Shows the dialog until it closes; false: the program then ends.
    bool InitInstance();
};

}  // namespace zelvo::app

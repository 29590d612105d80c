// The application object: brings the launcher up and owns its main window.
#pragma once

#include "kit/mz_app.h"
#include "ui/main_window.h"

class CPelmoraApp : public CMzApp {
public:
    ~CPelmoraApp() override;
    // COM, the taskbar hidden, the main window created at 0, 0, 480x720 and shown, the shell
    // given its handle. 1 when start-up is done.
    int Init() override;

    CPelmoraMainWnd m_mainWnd;
};

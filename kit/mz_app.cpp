// The kit's application base and process entry.
#include "kit/mz_app.h"

#include "kit/mz_wnd.h"

CMzApp* CMzApp::s_app = nullptr;

CMzApp::CMzApp() { s_app = this; }

CMzApp::~CMzApp() {
    if (s_app == this) s_app = nullptr;
}

int CMzApp::Init() { return 1; }

int CMzApp::Run() {
    platform::Message m{};
    for (;;) {
        const int got = platform::MessageGet(&m);
        if (got == 0) return static_cast<int>(m.wParam);
        // Nothing is left that could ever post to this thread: end as the quit message would.
        if (got < 0) return -1;
        if (PreTranslateMessage(m)) platform::MessageDispatch(m);
    }
}

void CMzApp::Done() {}

bool CMzApp::PreTranslateMessage(const platform::Message&) { return true; }

CMzApp* CMzApp::Registered() { return s_app; }

int MzKitEntry() {
    CMzApp* app = CMzApp::Registered();
    if (app == nullptr) return -1;
    CMzWnd::s_mKeyMessage = platform::MessageRegister(MZ_MKEY_MESSAGE_NAME);
    const int result = app->Init() != 0 ? app->Run() : -1;
    app->Done();
    return result;
}

// The UI kit's application base and process entry. Constructing an application object
// registers it as the process's one application; the entry finds it there. Only
// operating-system-independent code here.
#pragma once

#include <cstdint>

#include "platform/seam.h"

class CMzApp {
public:
    // Registers this object as the process's application (the kit keeps one registration).
    CMzApp();
    CMzApp(const CMzApp&) = delete;
    CMzApp& operator=(const CMzApp&) = delete;

    // The kit's virtual operations, in the kit's order.
    virtual ~CMzApp();  // removes the registration
    // Start-up before the message loop; 0 skips the loop. The kit's own does nothing.
    virtual int Init();
    // Retrieves, filters and dispatches messages until the quit message; its exit code.
    virtual int Run();
    // The kit's clean-up after the message loop.
    virtual void Done();
    // Sees every retrieved message before it is dispatched; false keeps it from dispatch.
    virtual bool PreTranslateMessage(const platform::Message& message);

    // The registered application, or null.
    static CMzApp* Registered();

private:
    static CMzApp* s_app;
};

// The kit's process entry: -1 without a registered application; otherwise registers the
// shell's M-key notification, calls Init once, runs the loop when Init returned non-zero (else
// the result is -1), cleans up in both cases and returns the loop's exit code.
int MzKitEntry();

// The name of the device shell's M-key notification.
inline constexpr char16_t MZ_MKEY_MESSAGE_NAME[] = u"ShellNotifyMsg/ClickMKey";

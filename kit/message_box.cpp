// The kit's modal message box, shown by the platform.
#include "kit/message_box.h"

int MzMessageBox(platform::WindowHandle owner, const char16_t* text, const char16_t* caption,
                 std::uint32_t style, int mKeyAnswer) {
    // The platform's box has no M-key of its own: it reports 0 for every close without a Yes or
    // No, so mKeyAnswer never replaces its answer.
    (void)mKeyAnswer;
    return platform::MessageBoxShow(owner, text, caption, style);
}

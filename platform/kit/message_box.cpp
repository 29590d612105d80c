// The kit's modal message box, shown by the platform.
#include "platform/kit/message_box.h"

int MzMessageBox(platform::WindowHandle owner, const char16_t* text, const char16_t* caption,
                 std::uint32_t style, int mKeyAnswer) {
    // The platform closes the box without an answer (0) when it cannot be shown or when the
    // shell closes it; the M-key answer is what the shell's M-key gives.
    const int answer = platform::MessageBoxShow(owner, text, caption, style);
    (void)mKeyAnswer;
    return answer;
}

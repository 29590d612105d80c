// The UI kit's modal message box. Only operating-system-independent code here.
#pragma once

#include <cstdint>

#include "platform/seam.h"

// Box styles and answers of the kit.
inline constexpr std::uint32_t MZ_MB_YESNO = 4;
inline constexpr int MZ_ID_YES = 1;
inline constexpr int MZ_ID_NO = 2;

// Shows the box over owner and blocks until it closes: MZ_ID_YES or MZ_ID_NO for the user's
// answer; 0 when it cannot be shown or the kit closed it by itself. mKeyAnswer is the answer the
// device's kit gives when the shell's M-key closes the box; the platform's box here reports that
// close as 0 like every other close without an answer.
int MzMessageBox(platform::WindowHandle owner, const char16_t* text, const char16_t* caption,
                 std::uint32_t style, int mKeyAnswer);

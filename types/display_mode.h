// The display mode, shared by launch control, the settings and the launcher window: a screen
// orientation with the window's layout for it.
#pragma once

#include <cstdint>

// 0 portrait, 1 portrait turned, 2 landscape (the panel's own orientation), 3 landscape turned.
using DisplayMode = std::int32_t;

inline constexpr DisplayMode DISPLAY_MODE_PORTRAIT = 0;
inline constexpr DisplayMode DISPLAY_MODE_LANDSCAPE = 2;

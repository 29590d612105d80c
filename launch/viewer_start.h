// What a launch needs besides the window: the launcher's own folder, the viewer's start, and the
// words that say why a viewer was not started. None of them touches a window, so the tools ask
// them just as the launch does.
#pragma once

#include <cstdint>
#include <string>

#include "platform/records.h"

// The running executable's folder with its trailing backslash into *folder; its length, or 0
// when none was found (the out string then untouched). The path is read into a buffer of 150
// characters. When it was cut there, it is read again with room for any path, and its folder
// is taken only if it fits those 150 characters (the cut fell inside the file name): the folder
// of a cut path is not the executable's own, and a program of the viewer's name there must
// never be started.
std::uint32_t GetExecutableFolder(std::u16string* folder);

// Starts the viewer with the caller's priority, *pi cleared first; its process handle, or 0.
// Nothing is asked of the platform without a path or a record.
platform::Handle StartViewer(const char16_t* application, const char16_t* commandLine,
                             platform::ProcessInformation* pi);

// Why process creation refused the viewer, in the user's words.
std::u16string WhyNotStarted(std::uint32_t error);

// One line for whoever watches the launcher: on the device its debug output, on a host its
// standard error.
void SayViewerNotStarted(const std::u16string& viewerPath, const std::u16string& why);

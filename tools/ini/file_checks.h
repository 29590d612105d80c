// What stands at a path, as pelmora-ini's commands tell it: found by stat alone, so that a FIFO
// or a device is never opened to find out.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// "a folder", "a FIFO (named pipe)", "a character device", "a block device", "a socket",
// "a regular file".
std::string KindOf(mode_t mode);

// Why there is no regular file at the path (followed through symbolic links): there is none, or
// it is a folder, a FIFO, a device or a socket. Nothing for a regular file.
std::optional<std::string> WhyNoRegularFile(const std::string& path);

// Why the launcher's reader takes nothing from the settings file at this host path: there is no
// such file, it is no regular file (the launcher's file services open only those), or the
// launcher may not open it for reading. Nothing when the launcher can read it. The launcher's
// open is asked through the backend in force, for a regular file only.
std::optional<std::string> WhyTheLauncherCannotRead(const std::string& path);

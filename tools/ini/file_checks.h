// What stands at a path, as pelmora-ini's commands tell it: found by stat alone, so that a FIFO
// or a device is never opened to find out.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

// "a folder", "a FIFO (named pipe)", "a character device", "a block device", "a socket",
// "a regular file".
std::string KindOf(mode_t mode);

// Why there is no regular file at the path (followed through symbolic links): there is none, or
// it is a folder, a FIFO, a device or a socket. Nothing for a regular file, whose stat is then
// left in *found if given.
std::optional<std::string> WhyNoRegularFile(const std::string& path,
                                            struct stat* found = nullptr);

// Why the launcher's reader takes nothing from the settings file at this host path: there is no
// such file, it is no regular file (the launcher's file services open only those), or the
// launcher may not open it for reading. Nothing when the launcher can read it, and the file's
// stat then left in *found if given. The launcher's open is asked through the backend in force,
// for a regular file only.
std::optional<std::string> WhyTheLauncherCannotRead(const std::string& path,
                                                    struct stat* found = nullptr);

// Up to `limit` bytes from the start of the file, opened without waiting and read only when it
// is a regular file, so that a FIFO put in its place meanwhile never blocks the command. Nothing,
// or why it cannot be read.
std::optional<std::string> ReadStart(const std::string& path, std::size_t limit,
                                     std::string* bytes);

// The inode flags that forbid replacing a file or changing a folder's entries, as chattr sets
// them. Read with FS_IOC_GETFLAGS from a descriptor opened without waiting; only for a regular
// file or a folder (stat it first). None as well where the file system keeps no such flags.
enum class Attribute { None, Immutable, AppendOnly };
Attribute AttributeOf(const std::string& path);
Attribute AttributeOf(int fd);

// "immutable (chattr +i)", "append-only (chattr +a)"; empty for None.
std::string Describe(Attribute attribute);
// What lifts it: changing either flag takes root (CAP_LINUX_IMMUTABLE), whoever owns the file.
std::string HowToLift(Attribute attribute);

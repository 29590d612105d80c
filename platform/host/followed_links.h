// A path walked as the system walks it, with every symbolic link met judged before it is
// followed. A link in a world-writable sticky folder (/tmp) is followed only when its owner is
// the caller or the folder's owner: the rule of the kernel's protected_symlinks, applied here
// whatever the system's setting, so that a link another user planted where a file of ours is
// expected never sends a write of ours to a file of that user's choosing. The program trace and
// pelmora-ini set both find their file this way.
#pragma once

#include <string>

namespace platform {

class FollowedPath {
public:
    FollowedPath() = default;
    ~FollowedPath();
    FollowedPath(const FollowedPath&) = delete;
    FollowedPath& operator=(const FollowedPath&) = delete;

    // Walks the path to its last name; false and the reason in *why when a link may not be
    // followed (errno EACCES), a folder on the way is missing or cannot be looked at, or links
    // loop (errno says which). The last name need not exist.
    bool Walk(const std::string& path, std::string* why);

    // After a walk: the folder that holds the last name (a descriptor for openat), the last
    // name, which was no link when the walk ended, and the full path of the two, with no link
    // in it. Links of /proc (/dev/stderr, /proc/self/fd/N) name open files, not paths: the walk
    // hands what is left of the path at such a link to the system as the name.
    int Folder() const { return m_folder; }
    const std::string& Name() const { return m_name; }
    const std::string& Path() const { return m_path; }
    // Whether something stood at the last name when the walk ended.
    bool Exists() const { return m_exists; }
    // Whether the name is what is left of the path at a link of /proc, for the system to follow.
    bool LeftToTheSystem() const { return m_leftToSystem; }

private:
    int m_folder = -1;
    std::string m_name;
    std::string m_path;
    bool m_exists = false;
    bool m_leftToSystem = false;
};

// Opens the file at the path for writing at its end, creating it with `mode` (as the umask
// allows) when absent, after the walk above: -1 with the reason in *why when the walk refuses or
// the open fails, and errno set to the system's error (EACCES for a link refused). `flags` are
// added to O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY.
int OpenForAppending(const std::string& path, int flags, unsigned mode, std::string* why);

}  // namespace platform

// The new file that `set` writes beside the settings file and renames over it: made under a name
// of its own, given what the old file carries beyond its bytes, and removed on every path that
// does not rename it, a stop signal's included.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

// The replacement's name for a target: ".NAME.pelmora-ini-" and six letters or digits, beside it.
// Only a name of this pattern is ever taken for a copy left behind.
class Replacement {
public:
    Replacement() = default;
    ~Replacement() { Remove(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Makes the file beside `target`, readable and writable by its maker alone. Empty, or why
    // it could not be made. SIGINT, SIGTERM and SIGHUP remove it from then on, until it is
    // renamed or removed, and then end the program as they would have.
    std::string Create(const std::string& target);
    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_name; }

    // Gives it the owner and the group of the old file (open as `oldFd`), each where the writer
    // may. Empty, or why the file may not be replaced by one without them. Where the owner
    // cannot be kept but the old owner keeps the write access its launcher needs (through the
    // group or as anyone), the new file is the writer's and `changed` says so.
    std::string KeepOwnership(const struct stat& old, int oldFd, std::string* changed);
    // Gives it the old file's permission bits, access control list and extended attributes (as
    // far as the writer may see them). Empty, or why they cannot all be kept.
    std::string KeepAttributes(int oldFd, mode_t mode);

    // Writes the next bytes. Empty, or why not.
    std::string Append(std::string_view bytes);
    // Makes what was written last (fsync) and closes the file. Empty, or why not.
    std::string Finish();
    // Renames it over the target; 0, or the error number (the file is then still there).
    int RenameOver(const std::string& target);
    // Removes it if it is still there.
    void Remove();

private:
    int m_fd = -1;
    std::string m_name;
};

// Removes, in the folder open as `folderFd`, the replacements of the file named `base` that
// earlier sets left behind when they were killed. Only to be called while the folder's writer
// lock is held: every writer makes its replacement under that lock, so none of those found then
// is a live one's. A name is removed only if it has the replacement pattern and is a regular
// file of one name, empty or beginning with the byte-order mark FF FE, and owned by the caller
// or by `owner` (a set run by root makes its replacement the old file's owner's). The count.
int RemoveLeftReplacements(int folderFd, const std::string& base, uid_t owner);

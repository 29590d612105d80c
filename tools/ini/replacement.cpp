// The replacement file of `set`: its name, what it keeps of the old file, and its removal.
#include "tools/ini/replacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kMark = ".pelmora-ini-";
constexpr std::size_t kRandomLength = 6;  // mkstemp's XXXXXX

// The replacement's path while it exists, for the stop signals' handler: a fixed buffer, since
// the handler may touch nothing that allocates.
char g_replacement[PATH_MAX];
volatile std::sig_atomic_t g_replacementNamed = 0;
constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveAndStop(int signal) {
    if (g_replacementNamed != 0) ::unlink(g_replacement);
    // SA_RESETHAND has put back the default action: raised again, the signal ends the program
    // as it would have without the handler, once the handler returns.
    ::raise(signal);
}

void CatchStops() {
    struct sigaction action {};
    action.sa_handler = RemoveAndStop;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int s : kStops) {
        struct sigaction previous {};
        // A stop signal the caller ignores stays ignored.
        if (::sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        ::sigaction(s, &action, nullptr);
    }
}

// Holds the stop signals off while the replacement's name and the file it names change together.
class StopsHeld {
public:
    StopsHeld() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int s : kStops) sigaddset(&stops, s);
        ::sigprocmask(SIG_BLOCK, &stops, &m_previous);
    }
    ~StopsHeld() { ::sigprocmask(SIG_SETMASK, &m_previous, nullptr); }
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t m_previous{};
};

std::string Error(int error) { return std::strerror(error); }

std::string UserName(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    return user != nullptr ? user->pw_name : "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

// Whether the user is a member of the group, as its login would make it.
bool IsMember(uid_t uid, gid_t gid) {
    const passwd* user = ::getpwuid(uid);
    if (user == nullptr) return false;
    if (user->pw_gid == gid) return true;
    const std::string name = user->pw_name;
    const gid_t primary = user->pw_gid;
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) + 1);
        count = static_cast<int>(groups.size());
    }
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    }
    return false;
}

// The names of the file's extended attributes that this user may see, access control lists
// included; empty, or why they cannot be listed.
std::string ListAttributes(int fd, std::vector<std::string>* names) {
    std::vector<char> list;
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) return errno == ENOTSUP ? "" : Error(errno);
        list.resize(static_cast<std::size_t>(size));
        const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return Error(errno);  // ERANGE: it grew meanwhile
    }
    for (std::size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty()) names->push_back(name);
    }
    return "";
}

bool IsReplacementName(std::string_view name, std::string_view base) {
    const std::size_t prefix = 1 + base.size() + kMark.size();
    if (name.size() != prefix + kRandomLength || name[0] != '.') return false;
    if (name.substr(1, base.size()) != base) return false;
    if (name.substr(1 + base.size(), kMark.size()) != kMark) return false;
    for (const char c : name.substr(prefix)) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit) return false;
    }
    return true;
}

}  // namespace

std::string Replacement::Create(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = target.substr(0, base) + "." + target.substr(base) + std::string(kMark) +
                       std::string(kRandomLength, 'X');
    if (name.size() >= sizeof g_replacement) return Error(ENAMETOOLONG);
    CatchStops();
    const StopsHeld held;
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return Error(errno);
    m_fd = fd;
    m_name = name;
    std::memcpy(g_replacement, name.c_str(), name.size() + 1);
    g_replacementNamed = 1;
    return "";
}

std::string Replacement::KeepOwnership(const struct stat& old, int oldFd, std::string* changed) {
    if (::fchown(m_fd, old.st_uid, old.st_gid) == 0) return "";
    const std::string owner = UserName(old.st_uid);
    if (::fchown(m_fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        return "its group " + GroupName(old.st_gid) +
               " is not one of yours, so a file written by you could not have it, and the "
               "group's members would lose what it lets them do; run pelmora-ini set as root";
    }
    const std::string how = "; run pelmora-ini set as " + owner + " or as root";
    // The owner cannot be kept: the new file is the writer's. The old owner's launcher ignores
    // RUN in a file it cannot open for writing, so the owner must keep write access another way.
    const std::string lose = "; " + owner + " could then no longer open it for writing, and " +
                             owner + "'s launcher would ignore RUN" + how;
    // With an access control list the mode's group bits are its mask, and an entry of the list
    // may name the owner: which access is left would rest on the list, so none is assumed.
    if (::fgetxattr(oldFd, "system.posix_acl_access", nullptr, 0) >= 0) {
        return "it belongs to " + owner +
               " and carries an access control list, and a file written by you would belong "
               "to you" + lose;
    }
    // No longer its owner, the old owner is judged by the group bits if a member of the file's
    // group, else by the bits for anyone.
    const bool member = IsMember(old.st_uid, old.st_gid);
    if ((old.st_mode & (member ? S_IWGRP : S_IWOTH)) != 0) {
        *changed = "it now belongs to you, no longer to " + owner + ", who may still write it " +
                   (member ? "through the group " + GroupName(old.st_gid) : "as anyone may");
        return "";
    }
    return "it belongs to " + owner + ", and a file written by you would belong to you" + lose;
}

std::string Replacement::KeepAttributes(int oldFd, mode_t mode) {
    if (::fchmod(m_fd, mode & 07777) != 0) {
        return "its permissions cannot be given to the new file: " + Error(errno);
    }
    // Every attribute as it is, the access control list (system.posix_acl_access) among them:
    // the kernel sets the permission bits that the list implies.
    std::vector<std::string> names;
    if (const std::string why = ListAttributes(oldFd, &names); !why.empty()) {
        return "its extended attributes cannot be listed: " + why;
    }
    for (const std::string& name : names) {
        std::vector<char> value;
        ssize_t size = ::fgetxattr(oldFd, name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::fgetxattr(oldFd, name.c_str(), value.data(), value.size());
        }
        if (size < 0 || ::fsetxattr(m_fd, name.c_str(), value.data(),
                                    static_cast<std::size_t>(size), 0) != 0) {
            const std::string what = name == "system.posix_acl_access"
                                         ? "its access control list"
                                         : "its extended attribute " + name;
            return what + " cannot be given to a file written by you (" + Error(errno) + ")";
        }
    }
    return "";
}

std::string Replacement::Append(std::string_view bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error(errno);
        if (n == 0) return Error(EIO);
        done += static_cast<std::size_t>(n);
    }
    return "";
}

std::string Replacement::Finish() {
    if (::fsync(m_fd) != 0) return Error(errno);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Error(errno);
    return "";
}

int Replacement::RenameOver(const std::string& target) {
    const StopsHeld held;
    if (::rename(m_name.c_str(), target.c_str()) != 0) return errno;
    g_replacementNamed = 0;
    m_name.clear();
    return 0;
}

void Replacement::Remove() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (m_name.empty()) return;
    const StopsHeld held;
    ::unlink(m_name.c_str());
    g_replacementNamed = 0;
    m_name.clear();
}

int RemoveLeftReplacements(int folderFd, const std::string& base, uid_t owner) {
    const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return 0;
    DIR* folder = ::fdopendir(listing);
    if (folder == nullptr) {
        ::close(listing);
        return 0;
    }
    std::vector<std::string> left;
    while (const dirent* entry = ::readdir(folder)) {
        if (IsReplacementName(entry->d_name, base)) left.emplace_back(entry->d_name);
    }
    ::closedir(folder);

    int removed = 0;
    for (const std::string& name : left) {
        const int fd = ::openat(folderFd, name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        unsigned char head[2] = {};
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                          (st.st_uid == ::geteuid() || st.st_uid == owner) &&
                          (st.st_size == 0 || (::pread(fd, head, 2, 0) == 2 && head[0] == 0xFF &&
                                               head[1] == 0xFE));
        ::close(fd);
        if (ours && ::unlinkat(folderFd, name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

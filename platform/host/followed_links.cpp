// Paths walked one name at a time, each symbolic link judged before it is followed.
#include "platform/host/followed_links.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

namespace platform {
namespace {

// As many links as the system follows in one path before it says they loop.
constexpr int kMostLinks = 40;

std::deque<std::string> Names(const std::string& path) {
    std::deque<std::string> names;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        if (end > at) names.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::string Joined(const std::vector<std::string>& folders, const std::string& name) {
    std::string path;
    for (const std::string& folder : folders) path += "/" + folder;
    return path + "/" + name;
}

bool Fail(int error, std::string* why) {
    *why = std::strerror(error);
    errno = error;
    return false;
}

// The rule of protected_symlinks: in a folder that everyone may write and whose sticky bit keeps
// each user's names their own, a link counts only when the caller or the folder's owner made it.
bool MayFollow(const struct stat& folder, const struct stat& link) {
    const bool open = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !open || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

bool InProc(int folder) {
    struct statfs fs {};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

FollowedPath::~FollowedPath() {
    if (m_folder >= 0) ::close(m_folder);
}

bool FollowedPath::Walk(const std::string& path, std::string* why) {
    if (m_folder >= 0) ::close(m_folder);
    m_folder = -1;
    m_exists = false;
    m_leftToSystem = false;
    if (path.empty()) return Fail(ENOENT, why);
    std::deque<std::string> names = Names(path);
    std::vector<std::string> folders;  // the real path of m_folder, name by name
    const auto startAt = [&](bool root) {
        if (m_folder >= 0) ::close(m_folder);
        folders.clear();
        m_folder = ::open(root ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0 || root) return m_folder >= 0;
        char* here = ::getcwd(nullptr, 0);
        if (here == nullptr) return false;
        for (std::string& name : Names(here)) folders.push_back(std::move(name));
        std::free(here);
        return true;
    };
    if (!startAt(path[0] == '/')) return Fail(errno, why);
    int links = 0;
    // "." as one character assigned: GCC 12 at -O3 takes the assignment of a literal here for an
    // overlapping copy (-Wrestrict), which fails the Release builds.
    m_name.assign(1, '.');
    while (!names.empty()) {
        std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        if (name == "." || name == "..") {
            if (name == "..") {
                const int up = ::openat(m_folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (up < 0) return Fail(errno, why);
                ::close(m_folder);
                m_folder = up;
                if (!folders.empty()) folders.pop_back();
            }
            m_name.assign(1, '.');
            m_exists = true;
            continue;
        }
        struct stat st {};
        if (::fstatat(m_folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return Fail(errno, why);
            m_name = name;
            m_exists = false;
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            if (InProc(m_folder)) {
                // What is left goes to the system whole: it follows /proc's links itself.
                for (const std::string& rest : names) name += "/" + rest;
                names.clear();
                m_name = name;
                m_exists = true;
                m_leftToSystem = true;
                break;
            }
            struct stat here {};
            if (::fstat(m_folder, &here) != 0) return Fail(errno, why);
            if (!MayFollow(here, st)) {
                *why = "the symbolic link " + Joined(folders, name) +
                       " is in a folder everyone may write to and was made by neither you nor "
                       "the folder's owner, so it is not followed";
                errno = EACCES;
                return false;
            }
            if (++links > kMostLinks) return Fail(ELOOP, why);
            std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
            ssize_t n;
            while ((n = ::readlinkat(m_folder, name.c_str(), target.data(), target.size())) ==
                   static_cast<ssize_t>(target.size())) {
                target.resize(target.size() * 2);  // the link grew meanwhile
            }
            if (n <= 0) return Fail(n == 0 ? ENOENT : errno, why);
            target.resize(static_cast<std::size_t>(n));
            std::deque<std::string> more = Names(target);
            names.insert(names.begin(), more.begin(), more.end());
            if (target[0] == '/' && !startAt(true)) return Fail(errno, why);
            if (names.empty()) m_name.assign(1, '.');  // a link to "/"
            continue;
        }
        if (last) {
            m_name = name;
            m_exists = true;
            break;
        }
        if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR, why);
        const int down =
            ::openat(m_folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (down < 0) return Fail(errno, why);
        ::close(m_folder);
        m_folder = down;
        folders.push_back(std::move(name));
    }
    m_path = m_name == "." ? Joined(folders, "") : Joined(folders, m_name);
    if (m_name == "." && m_path.size() > 1) m_path.pop_back();
    return true;
}

int OpenForAppending(const std::string& path, int flags, unsigned mode, std::string* why) {
    flags |= O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    // A link put at the last name after the walk is refused by O_NOFOLLOW; the walk then judges
    // it like any other.
    int error = 0;
    for (int walks = 0; walks < 2; ++walks) {
        FollowedPath followed;
        if (!followed.Walk(path, why)) return -1;  // errno says why as well
        const int fd = ::openat(followed.Folder(), followed.Name().c_str(),
                                followed.LeftToTheSystem() ? flags : flags | O_NOFOLLOW, mode);
        if (fd >= 0) return fd;
        error = errno;
        if (error != ELOOP) break;
    }
    Fail(error, why);
    return -1;
}

}  // namespace platform

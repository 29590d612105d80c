// pelmora-ini get and set: a value as the launcher reads it, and an entry written so that the
// launcher reads it, the rest of the file kept as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "platform/host/followed_links.h"
#include "platform/host/host_paths.h"
#include "platform/text.h"
#include "settings/ini_reader.h"
#include "tools/ini/commands.h"
#include "tools/ini/entry_edit.h"
#include "tools/ini/file_checks.h"
#include "tools/ini/ini_text.h"
#include "tools/ini/replacement.h"
#include "tools/ini/settings_text.h"

namespace {

std::optional<std::u16string> ReadValue(const std::u16string& section, const std::u16string& key,
                                        const std::string& path) {
    std::u16string value;
    const std::u16string devicePath = platform::DevicePathFromHost(path);
    if (IniReadString(section.c_str(), key.c_str(), &value, devicePath.c_str()) != 1) {
        return std::nullopt;
    }
    return value;
}

bool SectionExists(const std::u16string& section, const std::string& path) {
    const std::u16string devicePath = platform::DevicePathFromHost(path);
    return IniSectionExists(section.c_str(), devicePath.c_str()) == 1;
}

std::string Describe(const std::optional<std::u16string_view>& value) {
    return value ? Quoted(*value) : "nothing";
}

constexpr std::size_t kPiece = 1 << 16;  // bytes read or written at a time

// UTF-16LE bytes as units, however the bytes come in pieces: a byte left over waits for the
// next piece.
class UnitsOfBytes {
public:
    void Add(std::string_view bytes, std::u16string* units) {
        for (const char b : bytes) {
            const auto byte = static_cast<unsigned char>(b);
            if (!m_byteLeft) {
                m_low = byte;
                m_byteLeft = true;
                continue;
            }
            units->push_back(static_cast<char16_t>(m_low | (byte << 8)));
            m_byteLeft = false;
        }
    }
    bool ByteLeft() const { return m_byteLeft; }

private:
    unsigned m_low = 0;
    bool m_byteLeft = false;
};

// The next bytes of a file, a piece at a time: empty at its end. Empty, or why not.
std::string ReadPiece(int fd, std::string* piece) {
    piece->resize(kPiece);
    for (;;) {
        const ssize_t n = ::read(fd, piece->data(), piece->size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            piece->clear();
            return std::string("it cannot be read: ") + std::strerror(errno);
        }
        piece->resize(static_cast<std::size_t>(n));
        return "";
    }
}

// The units after the mark of the whole file open as `fd`, read from its start into one string
// of its size. Empty, or why not.
std::string ReadUnitsAfterMark(int fd, std::u16string* units) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ::lseek(fd, 2, SEEK_SET) != 2) {
        return std::string("it cannot be read: ") + std::strerror(errno);
    }
    units->clear();
    units->reserve(static_cast<std::size_t>(st.st_size) / 2);
    UnitsOfBytes decode;
    for (std::string piece;;) {
        if (std::string why = ReadPiece(fd, &piece); !why.empty()) return why;
        if (piece.empty()) break;
        decode.Add(piece, units);
    }
    if (decode.ByteLeft()) decode.Add(std::string_view("\0", 1), units);
    return "";
}

// The new text's units into the replacement as UTF-16LE after the mark, a piece at a time. The
// first failure is kept, and nothing is written after it.
class ReplacementSink : public UnitSink {
public:
    explicit ReplacementSink(Replacement* replacement) : m_replacement(replacement) {
        m_bytes.reserve(kPiece + 2);
        m_bytes = "\xFF\xFE";
    }
    void Put(std::u16string_view units) override {
        for (const char16_t unit : units) {
            m_bytes.push_back(static_cast<char>(unit & 0xFF));
            m_bytes.push_back(static_cast<char>(unit >> 8));
            if (m_bytes.size() >= kPiece) Flush();
        }
    }
    // Writes what is held. Empty, or why the writing failed.
    const std::string& Flush() {
        if (m_why.empty() && !m_bytes.empty()) m_why = m_replacement->Append(m_bytes);
        m_bytes.clear();
        return m_why;
    }
    bool Failed() const { return !m_why.empty(); }

private:
    Replacement* m_replacement;
    std::string m_bytes;
    std::string m_why;
};

// A descriptor, closed when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    ~FileDescriptor() { Reset(-1); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    void Reset(int fd) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Whether the old file is still the one that was read: neither written since it was looked at
// (by a writer that takes no lock, whose change the rename would lose) nor replaced by another
// file. Asked before entries are weighed against it and just before the rename. Empty, or why
// not.
std::string WhyNoLongerAsRead(const std::string& path, int fd, const struct stat& looked) {
    struct stat now {};
    if (::fstat(fd, &now) != 0 || now.st_size != looked.st_size ||
        now.st_mtim.tv_sec != looked.st_mtim.tv_sec || now.st_mtim.tv_nsec != looked.st_mtim.tv_nsec ||
        now.st_ctim.tv_sec != looked.st_ctim.tv_sec || now.st_ctim.tv_nsec != looked.st_ctim.tv_nsec) {
        return "it changed while it was read; try again";
    }
    if (::stat(path.c_str(), &now) != 0 || now.st_dev != looked.st_dev || now.st_ino != looked.st_ino) {
        return "another file took its place while it was read; try again";
    }
    return "";
}

class SetCommand {
public:
    SetCommand(std::string file, std::u16string section, std::u16string key, std::u16string value)
        : m_file(std::move(file)),
          m_section(std::move(section)),
          m_key(std::move(key)),
          m_value(std::move(value)) {}
    ~SetCommand() {
        if (m_folderFd >= 0) ::close(m_folderFd);
    }
    SetCommand(const SetCommand&) = delete;
    SetCommand& operator=(const SetCommand&) = delete;

    int Run();

private:
    int Refuse(const std::string& why) const {
        std::fprintf(stderr, "pelmora-ini set: %s: %s; the file is left as it was\n",
                     m_file.c_str(), why.c_str());
        return 1;
    }
    std::string Names() const {
        return platform::Utf16ToUtf8(m_key) + " of [" + platform::Utf16ToUtf8(m_section) + "]";
    }
    // The reasons the launcher would not read the candidate as asked, or empty. `oldFd` is open
    // on the old file, which was `looked` at before it was streamed.
    std::string CheckCandidate(const std::string& candidate, int oldFd, const struct stat& looked,
                               const std::vector<std::u16string>& keysToWeigh) const;
    // Which of the other keys of the section the change would make the launcher read otherwise,
    // or empty.
    std::string OtherEntryChanged(const std::string& candidate, int oldFd, const struct stat& looked,
                                  const std::vector<std::u16string>& keysToWeigh) const;
    // Why the file may not be written, or empty.
    std::string WhyNotWritable(const struct stat& old) const;
    // Takes the lock of the target's folder, held until the command ends. 0, or the refusal's
    // status.
    int LockFolder();
    // Makes the new file beside the target with the old one's owner, group, permissions and
    // attributes (`oldFd` open on the old file, or -1 for none). Empty, or the refusal's reason.
    std::string MakeReplacement(const struct stat& old, int oldFd,
                                Replacement* replacement) const;
    // Streams the old text (its first bytes `head` read already from `oldFd`, or -1 for none)
    // through the edit into the replacement and makes it last. Empty, or the refusal's reason.
    std::string StreamEdit(std::string head, int oldFd, Replacement* replacement,
                           ReplacementSink* sink, EntryEdit* edit) const;

    std::string m_file;
    std::string m_target;  // the file written: m_file, or what its symbolic link names
    std::string m_folder;  // the target's folder, where the new file is made and renamed
    int m_folderFd = -1;   // open on m_folder, holding its lock
    std::u16string m_section, m_key, m_value;
};

// The keys weighed as the launcher's reader reads them from the old file and from the
// candidate, all at once in one pass over each. The two texts are held one after the other,
// and only when a key stands in the changed line, which is seldom. Empty when none changed.
std::string SetCommand::OtherEntryChanged(const std::string& candidate, int oldFd,
                                          const struct stat& looked,
                                          const std::vector<std::u16string>& keysToWeigh) const {
    if (keysToWeigh.empty()) return "";
    std::vector<IniEntryName> asked;
    for (const std::u16string& key : keysToWeigh) asked.push_back({m_section, key});
    std::u16string units;
    if (std::string why = ReadUnitsAfterMark(oldFd, &units); !why.empty()) return why;
    // The entries are weighed against the text that was streamed, or not at all.
    if (std::string why = WhyNoLongerAsRead(m_target, oldFd, looked); !why.empty()) return why;
    std::vector<std::optional<std::u16string>> was;
    for (const std::optional<std::u16string_view>& value : IniText(units).ReadStrings(asked)) {
        was.push_back(value ? std::optional<std::u16string>(*value) : std::nullopt);
    }
    FileDescriptor candidateFd;
    candidateFd.Reset(::open(candidate.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (candidateFd.Get() < 0) {
        return "cannot read the new file " + candidate + " back: " + std::strerror(errno);
    }
    if (std::string why = ReadUnitsAfterMark(candidateFd.Get(), &units); !why.empty()) {
        return "cannot read the new file " + candidate + " back: " + why;
    }
    const std::vector<std::optional<std::u16string_view>> now = IniText(units).ReadStrings(asked);
    for (std::size_t i = 0; i < asked.size(); ++i) {
        if (was[i] == now[i]) continue;
        return "the change would also make the launcher read " +
               platform::Utf16ToUtf8(asked[i].key) + " of [" + platform::Utf16ToUtf8(m_section) +
               "] as " + Describe(now[i]) + " instead of " + Describe(was[i]);
    }
    return "";
}

std::string SetCommand::CheckCandidate(const std::string& candidate, int oldFd,
                                       const struct stat& looked,
                                       const std::vector<std::u16string>& keysToWeigh) const {
    const std::optional<std::u16string> read = ReadValue(m_section, m_key, candidate);
    if (read != m_value) {
        return "the launcher would read " + Names() + " as " + Describe(read) + ", not as " +
               Quoted(m_value) + " (pelmora-ini check " + m_file + " names the trap)";
    }
    if (!SectionExists(m_section, candidate)) {
        return "the launcher would not find the header [" + platform::Utf16ToUtf8(m_section) +
               "] (pelmora-ini check " + m_file + " names the trap)";
    }
    return OtherEntryChanged(candidate, oldFd, looked, keysToWeigh);
}

// An immutable or append-only file may be neither written nor replaced, by root neither, and
// making it writable does not help: only lifting the flag does.
std::string SetCommand::WhyNotWritable(const struct stat& old) const {
    const std::string ignored =
        "the launcher ignores RUN in a file it cannot open for writing";
    if (const Attribute attribute = AttributeOf(m_target); attribute != Attribute::None) {
        return "it is " + Describe(attribute) + ": no one may replace it, root included, and " +
               ignored + "; " + HowToLift(attribute);
    }
    if ((old.st_mode & 0222) == 0) {
        return "it is read-only, and " + ignored + "; make it writable first (chmod u+w)";
    }
    if (::access(m_target.c_str(), W_OK) == 0) return "";
    const int error = errno;
    if (error == EPERM) {
        return std::string("it may not be changed (") + std::strerror(error) +
               "), as an immutable file answers, and " + ignored + "; " +
               HowToLift(Attribute::Immutable);
    }
    if (error == EROFS) return "it is on a read-only file system, and " + ignored;
    return "it is read-only for you (" + std::string(std::strerror(error)) + "), and " + ignored +
           "; make it writable first (chmod u+w)";
}

// Writers follow one another: each reads the file, writes its candidate and renames it over the
// old file while it holds an exclusive lock. The lock is the folder's, not the file's: the rename
// gives the path a new inode, so a lock on the old file would not hold off a writer that opened
// it before the rename, and a file that does not exist yet has nothing to lock. Only writers
// that take the lock are held off; the launcher only reads, and a rename never disturbs it.
int SetCommand::LockFolder() {
    m_folderFd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folderFd < 0) {
        return Refuse("cannot open its folder " + m_folder + " to hold off other writers: " +
                      std::strerror(errno));
    }
    while (::flock(m_folderFd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        return Refuse("cannot lock its folder " + m_folder + " against other writers: " +
                      std::strerror(errno));
    }
    // The new file is made in the folder and renamed over the old one: an immutable folder
    // takes neither, an append-only one makes the file but renames nothing, and the new file
    // could not even be removed again. So nothing is made there at all.
    if (const Attribute attribute = AttributeOf(m_folderFd); attribute != Attribute::None) {
        return Refuse("its folder " + m_folder + " is " + Describe(attribute) +
                      (attribute == Attribute::Immutable
                           ? ": no file may be made, replaced or removed in it"
                           : ": a file may be made in it, but none renamed or removed") +
                      "; " + HowToLift(attribute));
    }
    return 0;
}

std::string SetCommand::MakeReplacement(const struct stat& old, int oldFd,
                                        Replacement* replacement) const {
    if (const std::string why = replacement->Create(m_target); !why.empty()) {
        return "cannot create a temporary file in " + m_folder + ": " + why;
    }
    if (oldFd >= 0) {
        std::string changed;
        if (std::string why = replacement->KeepOwnership(old, oldFd, &changed); !why.empty()) {
            return why;
        }
        if (std::string why = replacement->KeepAttributes(oldFd, old.st_mode);
            !why.empty()) {
            return why;
        }
        if (!changed.empty()) {
            std::fprintf(stderr, "pelmora-ini set: %s: %s\n", m_file.c_str(), changed.c_str());
        }
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(replacement->Fd(), 0666 & ~mask) != 0) {
            return "cannot set the new file's permissions: " + std::string(std::strerror(errno));
        }
    }
    return "";
}

std::string SetCommand::StreamEdit(std::string head, int oldFd, Replacement* replacement,
                                   ReplacementSink* sink, EntryEdit* edit) const {
    UnitsOfBytes decode;
    std::u16string units;
    std::string piece = std::move(head);
    bool markPassed = false;
    while (!piece.empty() && !sink->Failed()) {
        std::string_view bytes = piece;
        if (!markPassed) bytes.remove_prefix(2);  // the head holds the mark whole
        markPassed = true;
        units.clear();
        decode.Add(bytes, &units);
        edit->Feed(units);
        if (std::string why = ReadPiece(oldFd, &piece); !why.empty()) return why;
    }
    // A failed write stops the reading: what was read then says nothing of the file's size.
    if (!sink->Failed() && decode.ByteLeft()) {
        return "it has an odd number of bytes, so its last byte is no whole UTF-16 unit";
    }
    if (!sink->Failed()) edit->Finish();
    std::string why = sink->Flush();
    if (why.empty()) why = replacement->Finish();
    if (!why.empty()) return "cannot write the new file " + replacement->Name() + ": " + why;
    return "";
}

// The old file through a descriptor opened without waiting: should a FIFO or a device have
// taken the regular file's place since it was looked at, nothing blocks, and that is said.
// Empty, or why it cannot be read.
std::string OpenOld(const std::string& path, const struct stat& looked, FileDescriptor* fd) {
    fd->Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const auto why = [](const char* what) { return what + std::string(std::strerror(errno)); };
    if (fd->Get() < 0) return why("it cannot be opened for reading: ");
    struct stat st {};
    if (::fstat(fd->Get(), &st) != 0) return why("it cannot be read: ");
    if (!S_ISREG(st.st_mode)) return "it became " + KindOf(st.st_mode) + " while it was read";
    if (st.st_dev != looked.st_dev || st.st_ino != looked.st_ino) {
        return "another file took its place while it was read; try again";
    }
    return "";
}

// The file's first bytes, at least the two of a byte-order mark where it has them. Empty, or
// why not.
std::string ReadHead(int fd, std::string* head) {
    head->clear();
    for (std::string piece; head->size() < 2;) {
        if (std::string why = ReadPiece(fd, &piece); !why.empty()) return why;
        if (piece.empty()) break;
        *head += piece;
    }
    return "";
}

// The rest of the file after its head, for a file that is refused for its form.
std::string ReadRest(int fd, std::string* bytes) {
    for (std::string piece;;) {
        if (std::string why = ReadPiece(fd, &piece); !why.empty()) return why;
        if (piece.empty()) return "";
        *bytes += piece;
    }
}

int SetCommand::Run() {
    // The file a link names is the one written, but never through a link planted by another
    // user in a folder everyone may write to.
    platform::FollowedPath followed;
    if (std::string why; !followed.Walk(m_file, &why)) return Refuse(why);
    m_target = m_file;
    struct stat link {};
    if (::lstat(m_file.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (!followed.Exists()) return Refuse("it is a symbolic link to nothing");
        m_target = followed.Path();
    }
    const std::size_t slash = m_target.rfind('/');
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_target.substr(0, slash);
    if (const int refused = LockFolder(); refused != 0) return refused;

    struct stat old {};
    const bool exists = ::stat(m_target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return Refuse(std::strerror(errno));
    std::string head;
    FileDescriptor oldFd;
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            return Refuse("it is " + KindOf(old.st_mode) + ", not a regular file");
        }
        if (const std::string why = WhyNotWritable(old); !why.empty()) return Refuse(why);
        // The new file takes the place of this name only: other names would keep the old text.
        if (old.st_nlink > 1) {
            return Refuse("it has " + std::to_string(old.st_nlink) +
                          " names (hard links), and the new file would replace it under this "
                          "name only, leaving the other names with the old text; remove the "
                          "other names first, or make this one a file of its own (cp FILE "
                          "FILE.new && mv FILE.new FILE)");
        }
        if (const std::string why = OpenOld(m_target, old, &oldFd); !why.empty()) {
            return Refuse(why);
        }
        if (const std::string why = ReadHead(oldFd.Get(), &head); !why.empty()) {
            return Refuse(why);
        }
    }
    // Every set makes its replacement while it holds the folder's lock, which this one holds
    // now: a replacement found beside the file is one that a killed set left behind.
    const std::string base = m_target.substr(m_target.rfind('/') + 1);
    if (const int removed =
            RemoveLeftReplacements(m_folderFd, base, exists ? old.st_uid : ::geteuid());
        removed != 0) {
        std::fprintf(stderr, "pelmora-ini set: %s: removed %d temporary file%s left beside it by "
                     "a set that was stopped\n", m_file.c_str(), removed, removed == 1 ? "" : "s");
    }
    // Only the head says whether the file is in the launcher's form; a file that is not is read
    // whole, to say which form it is in.
    if (FormOf(head) != FileForm::Utf16LeWithMark && !head.empty()) {
        if (const std::string why = ReadRest(oldFd.Get(), &head); !why.empty()) {
            return Refuse(why);
        }
        return Refuse("it is " + DescribeForm(FormOf(head)) +
                      ", and the launcher reads only UTF-16LE that begins with the byte-order "
                      "mark FF FE");
    }
    // Said before anything is made; the bytes read are counted again as they stream.
    if (exists && old.st_size % 2 != 0) {
        return Refuse("it has an odd number of bytes, so its last byte is no whole UTF-16 unit");
    }

    // The new file is written as the old one is read: only a line of the old text is held at a
    // time, and the new file's bytes only a piece at a time.
    Replacement replacement;
    if (const std::string why = MakeReplacement(old, oldFd.Get(), &replacement); !why.empty()) {
        return Refuse(why);
    }
    ReplacementSink sink(&replacement);
    EntryEdit edit(m_section, m_key, m_value, &sink);
    if (const std::string why =
            StreamEdit(std::move(head), oldFd.Get(), &replacement, &sink, &edit);
        !why.empty()) {
        return Refuse(why);
    }
    if (const std::string why =
            CheckCandidate(replacement.Name(), oldFd.Get(), old, edit.KeysToWeigh());
        !why.empty()) {
        return Refuse(why);
    }
    if (exists) {
        if (const std::string why = WhyNoLongerAsRead(m_target, oldFd.Get(), old); !why.empty()) {
            return Refuse(why);
        }
    }
    if (const int error = replacement.RenameOver(m_target); error != 0) {
        return Refuse(std::string("cannot replace it: ") + std::strerror(error));
    }
    // The rename itself lasts only once the folder is on the disk as well. A file system that
    // cannot sync a folder says EINVAL: it has nothing to make last.
    if (::fsync(m_folderFd) != 0 && errno != EINVAL) {
        std::fprintf(stderr,
                     "pelmora-ini set: %s: the new file has taken its place, but its folder %s "
                     "could not be written to the disk (%s): the change may be lost at a power "
                     "loss or a crash\n",
                     m_file.c_str(), m_folder.c_str(), std::strerror(errno));
        return 1;
    }

    if (edit.LineEndsConverted() != 0) {
        std::fprintf(stderr,
                     "pelmora-ini set: %s: %zu line ends were a line feed alone and are now CR LF, "
                     "which the launcher needs to find a section\n",
                     m_file.c_str(), edit.LineEndsConverted());
    }
    const std::optional<std::u16string> readBack = ReadValue(m_section, m_key, m_target);
    if (readBack != m_value) {
        std::fprintf(stderr, "pelmora-ini set: %s: written, but the launcher now reads %s as %s\n",
                     m_file.c_str(), Names().c_str(), Describe(readBack).c_str());
        return 1;
    }
    return 0;
}

bool HoldsAny(std::u16string_view text, std::u16string_view units) {
    return text.find_first_of(units) != std::u16string_view::npos;
}

}  // namespace

int RunGet(const std::string& file, const std::string& section, const std::string& key) {
    // A file the launcher cannot read is said as such: "finds no value" is for a file it reads.
    if (const std::optional<std::string> why = WhyTheLauncherCannotRead(file)) {
        std::fprintf(stderr, "pelmora-ini get: %s: %s\n", file.c_str(), why->c_str());
        return 2;
    }
    const std::optional<std::u16string> value =
        ReadValue(platform::Utf8ToUtf16(section), platform::Utf8ToUtf16(key), file);
    if (!value) {
        std::fprintf(stderr,
                     "pelmora-ini get: %s: the launcher finds no %s in [%s] "
                     "(pelmora-ini check %s says why)\n",
                     file.c_str(), key.c_str(), section.c_str(), file.c_str());
        return 1;
    }
    const std::string bytes = platform::Utf16ToUtf8(*value) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
}

int RunSet(const std::string& file, const std::string& section, const std::string& key,
           const std::string& value) {
    const std::u16string s = platform::Utf8ToUtf16(section);
    const std::u16string k = platform::Utf8ToUtf16(key);
    const std::u16string v = platform::Utf8ToUtf16(value);
    const char* wrong = nullptr;
    if (s.empty() || k.empty()) {
        wrong = "the section and the key must not be empty";
    } else if (HoldsAny(s, u"[]\r\n")) {
        wrong = "a section name cannot hold a bracket or a line break";
    } else if (HoldsAny(k, u"=\r\n") || k.front() == u'[') {
        wrong = "a key cannot hold an equals sign or a line break, nor begin with a bracket";
    } else if (HoldsAny(v, u"\r\n")) {
        wrong = "a value cannot hold a line break";
    }
    if (wrong != nullptr) {
        std::fprintf(stderr, "pelmora-ini set: %s\n", wrong);
        return 2;
    }
    return SetCommand(file, s, k, v).Run();
}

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

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsBlank(std::u16string_view text) {
    return text.find_first_not_of(u" \t") == std::u16string_view::npos;
}

// The file with the entry changed or added, and how many lone line feeds became CR LF.
struct EditedText {
    std::u16string units;
    std::size_t lineEndsConverted = 0;
};

// A line feed alone hides every header from the launcher's section test, so all of them become
// CR LF; nothing else of any line changes. `room` units more are kept free for the entry, so
// that adding it makes no second copy of the text.
EditedText WithCrLf(std::u16string_view units, std::size_t room) {
    EditedText edited;
    const TextLines lines = SplitLines(units);
    std::size_t loneLineFeeds = 0;
    for (const TextLine& line : lines) loneLineFeeds += line.ending == TextLine::Ending::Lf ? 1 : 0;
    edited.units.reserve(units.size() + loneLineFeeds + room);
    for (const TextLine& line : lines) {
        edited.units += units.substr(line.begin, line.end - line.begin);
        if (line.ending == TextLine::Ending::None) continue;
        if (line.ending == TextLine::Ending::Lf) ++edited.lineEndsConverted;
        edited.units += u"\r\n";
    }
    return edited;
}

// The entry goes where a plain reading of the file puts it: the first KEY= line of the first
// [SECTION], else after the last line of that section that is not blank, else a new section at
// the end. Whether the launcher reads it there is for its reader to say afterwards.
EditedText EditEntry(std::u16string_view original, const std::u16string& section,
                     const std::u16string& key, const std::u16string& value) {
    // The header, the entry and three line ends at most.
    EditedText edited = WithCrLf(original, section.size() + key.size() + value.size() + 9);
    std::u16string& text = edited.units;
    const std::u16string entry = key + u"=" + value;
    const TextLines lines = SplitLines(text);
    const std::u16string header = u"[" + section + u"]";

    std::size_t h = 0;
    while (h < lines.size() && LineText(text, lines[h]) != header) ++h;
    if (h == lines.size()) {
        const TextLine& last = lines.back();
        if (last.ending == TextLine::Ending::None && last.end > last.begin) text += u"\r\n";
        text += header + u"\r\n" + entry + u"\r\n";
        return edited;
    }

    std::size_t lastFilled = h;
    for (std::size_t i = h + 1; i < lines.size(); ++i) {
        const std::u16string_view line = LineText(text, lines[i]);
        if (StartsWith(line, u"[")) break;
        if (StartsWith(line, key + u"=")) {
            const std::size_t start = lines[i].begin + key.size() + 1;
            text.replace(start, lines[i].end - start, value);
            return edited;
        }
        if (!IsBlank(line)) lastFilled = i;
    }
    const TextLine& after = lines[lastFilled];
    if (after.ending == TextLine::Ending::None) {
        text += u"\r\n" + entry + u"\r\n";
    } else {
        text.insert(after.end + 2, entry + u"\r\n");
    }
    return edited;
}

// Every KEY= line under a header of the launcher's form: the entries whose reading the change
// must leave as it was, as views of the units.
std::vector<IniEntryName> EntriesOf(std::u16string_view units) {
    std::vector<IniEntryName> entries;
    std::u16string_view section;
    for (const TextLine& line : SplitLines(units)) {
        const std::u16string_view text = LineText(units, line);
        if (text.size() > 2 && text.front() == u'[' && text.back() == u']') {
            section = text.substr(1, text.size() - 2);
            continue;
        }
        const std::size_t equals = text.find(u'=');
        if (section.empty() || equals == 0 || equals == std::u16string_view::npos) continue;
        entries.push_back({section, text.substr(0, equals)});
    }
    return entries;
}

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
    // The reasons the launcher would not read the candidate as asked, or empty. `original` and
    // `edited` are the old file's units after the mark and the candidate's; the old ones are let
    // go on the way.
    std::string CheckCandidate(const std::string& candidate, std::u16string original,
                               const std::u16string& edited) const;
    // Which other entry the change would make the launcher read otherwise, or empty.
    std::string OtherEntryChanged(const std::u16string& original,
                                  const std::u16string& edited) const;
    // Why the file may not be written, or empty.
    std::string WhyNotWritable(const struct stat& old) const;
    // Takes the lock of the target's folder, held until the command ends. 0, or the refusal's
    // status.
    int LockFolder();
    // Makes the new file beside the target with the old one's owner, group, permissions and
    // attributes (`oldFd` open on the old file, or -1 for none) and writes the bytes. Empty, or
    // the refusal's reason.
    std::string WriteReplacement(const std::string& bytes, const struct stat& old, int oldFd,
                                 Replacement* replacement) const;

    std::string m_file;
    std::string m_target;  // the file written: m_file, or what its symbolic link names
    std::string m_folder;  // the target's folder, where the new file is made and renamed
    int m_folderFd = -1;   // open on m_folder, holding its lock
    std::u16string m_section, m_key, m_value;
};

// Every other entry as the launcher's reader reads it from the old file and from the candidate:
// its rules applied to both files' units, all entries in one pass over each, so that the check
// costs about two readings of the file however many entries it holds. Empty when none changed.
std::string SetCommand::OtherEntryChanged(const std::u16string& original,
                                          const std::u16string& edited) const {
    std::vector<IniEntryName> others = EntriesOf(original);
    std::erase_if(others, [&](const IniEntryName& e) { return e.section == m_section && e.key == m_key; });
    const IniText oldText(original);
    const IniText newText(edited);
    const std::vector<std::optional<std::u16string_view>> was = oldText.ReadStrings(others);
    const std::vector<std::optional<std::u16string_view>> now = newText.ReadStrings(others);
    for (std::size_t i = 0; i < others.size(); ++i) {
        if (was[i] == now[i]) continue;
        return "the change would also make the launcher read " +
               platform::Utf16ToUtf8(others[i].key) + " of [" +
               platform::Utf16ToUtf8(others[i].section) + "] as " + Describe(now[i]) +
               " instead of " + Describe(was[i]);
    }
    return "";
}

std::string SetCommand::CheckCandidate(const std::string& candidate, std::u16string original,
                                       const std::u16string& edited) const {
    // The other entries are weighed first, and the old units let go, so that the launcher's
    // reader below holds its copy of the candidate beside one text only; the reasons are given
    // in the same order all the same.
    const std::string otherChanged = OtherEntryChanged(original, edited);
    std::u16string().swap(original);
    const std::optional<std::u16string> read = ReadValue(m_section, m_key, candidate);
    if (read != m_value) {
        return "the launcher would read " + Names() + " as " + Describe(read) + ", not as " +
               Quoted(m_value) + " (pelmora-ini check " + m_file + " names the trap)";
    }
    if (!SectionExists(m_section, candidate)) {
        return "the launcher would not find the header [" + platform::Utf16ToUtf8(m_section) +
               "] (pelmora-ini check " + m_file + " names the trap)";
    }
    return otherChanged;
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

std::string SetCommand::WriteReplacement(const std::string& bytes, const struct stat& old,
                                         int oldFd, Replacement* replacement) const {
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
    if (const std::string why = replacement->Write(bytes); !why.empty()) {
        return "cannot write the new file " + replacement->Name() + ": " + why;
    }
    return "";
}

// The old file's bytes through a descriptor opened without waiting: should a FIFO or a device
// have taken the regular file's place since it was looked at, nothing blocks, and that is said.
// Empty, or why it cannot be read.
std::string ReadOld(const std::string& path, const struct stat& looked, FileDescriptor* fd,
                    std::string* bytes) {
    fd->Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const auto why = [](const char* what) { return what + std::string(std::strerror(errno)); };
    if (fd->Get() < 0) return why("it cannot be opened for reading: ");
    struct stat st {};
    if (::fstat(fd->Get(), &st) != 0) return why("it cannot be read: ");
    if (!S_ISREG(st.st_mode)) return "it became " + KindOf(st.st_mode) + " while it was read";
    if (st.st_dev != looked.st_dev || st.st_ino != looked.st_ino) {
        return "another file took its place while it was read; try again";
    }
    // Into one buffer of the size just looked at, rather than a string that doubles as it
    // grows; what the file has gained since is read on.
    bytes->resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == bytes->size()) bytes->resize(bytes->size() * 2);
        const ssize_t n = ::read(fd->Get(), bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return why("it cannot be read: ");
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    bytes->resize(done);
    return "";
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
    std::string bytes;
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
        if (const std::string why = ReadOld(m_target, old, &oldFd, &bytes); !why.empty()) {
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
    const FileForm form = FormOf(bytes);
    if (form != FileForm::Utf16LeWithMark && form != FileForm::Empty) {
        return Refuse("it is " + DescribeForm(form) +
                      ", and the launcher reads only UTF-16LE that begins with the byte-order "
                      "mark FF FE");
    }
    if (bytes.size() % 2 != 0) {
        return Refuse("it has an odd number of bytes, so its last byte is no whole UTF-16 unit");
    }

    // Only one copy of the file's text is kept at a time where it can be: the units, not also
    // the bytes they were read from, and the new file's bytes only while they are written.
    std::u16string original = UnitsAfterMark(bytes);
    std::string().swap(bytes);
    const EditedText edited = EditEntry(original, m_section, m_key, m_value);
    std::string written = platform::Utf16LeBytes(edited.units);
    Replacement replacement;
    if (const std::string why = WriteReplacement(written, old, oldFd.Get(), &replacement);
        !why.empty()) {
        return Refuse(why);
    }
    std::string().swap(written);
    if (const std::string why =
            CheckCandidate(replacement.Name(), std::move(original), edited.units);
        !why.empty()) {
        return Refuse(why);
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

    if (edited.lineEndsConverted != 0) {
        std::fprintf(stderr,
                     "pelmora-ini set: %s: %zu line ends were a line feed alone and are now CR LF, "
                     "which the launcher needs to find a section\n",
                     m_file.c_str(), edited.lineEndsConverted);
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

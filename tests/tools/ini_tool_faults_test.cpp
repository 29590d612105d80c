// pelmora-ini set keeps what the file carries beyond its bytes, leaves no temporary file behind
// when it is stopped, and refuses plainly when the disk fails it; check and get fail plainly
// where they cannot do their work. The disk's failures and the
// moments of a race are made with strace (system calls made to fail or held at their entry).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/tool_files.h"
#include "tests/tools/tool_process.h"

namespace {

const std::string kIni = PELMORA_INI;
const std::string kStrace = "/usr/bin/strace";
const std::string kSetfacl = "/usr/bin/setfacl";

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

const std::string kOld = Utf16File(u"[common]\r\nRUN=a.exe\r\n");
const std::string kNew = Utf16File(u"[common]\r\nRUN=b.exe\r\n");

// Every extended attribute of the file, access control lists included, by name.
std::map<std::string, std::string> AttributesOf(const std::string& path) {
    std::map<std::string, std::string> attributes;
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    if (size <= 0) return attributes;
    for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        std::string value(4096, '\0');
        const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        value.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        attributes[name] = value;
    }
    return attributes;
}

// The sanitizers' leak check stops every thread the way a tracer does, which fails under strace:
// for a run under strace it is left out, the rest of the sanitizers' options kept.
std::string LeaksUnchecked() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options != nullptr ? std::string(options) + ":" : "") +
           "detect_leaks=0";
}

std::optional<std::string> WhyNoStrace() {
    if (::access(kStrace.c_str(), X_OK) != 0) return "strace is not installed";
    if (RunTool(kStrace, {"-o", "/dev/null", "/bin/true"}).status != 0) {
        return "strace may not trace here";
    }
    return std::nullopt;
}

// The process that a running strace started, once it is held at the entry of the system call:
// seen there with the same arguments for a fifth of a second, far longer than a call that is
// not held lasts.
std::optional<pid_t> HeldAt(const RunningTool& strace, long call) {
    const std::string children = "/proc/" + std::to_string(strace.Pid()) + "/task/" +
                                 std::to_string(strace.Pid()) + "/children";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string seen;
    int times = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pid_t traced = 0;
        std::string now;
        if (std::ifstream(children) >> traced) {
            std::getline(std::ifstream("/proc/" + std::to_string(traced) + "/syscall"), now);
        }
        times = !now.empty() && now == seen ? times + 1 : 0;
        seen = now;
        if (times == 20 && now.find_first_not_of("0123456789") > 0 && std::stol(now) == call) {
            return traced;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

class SettingSafely : public ::testing::Test {
protected:
    TempFolder m_folder;
    const std::string m_file = m_folder.Path("pelmora.ini");
};

// --- what the file carries -------------------------------------------------------------------

TEST_F(SettingSafely, KeepsTheAccessControlListAndTheExtendedAttributes) {
    WriteBytes(m_file, kOld);
    ::chmod(m_file.c_str(), 0640);
    if (::access(kSetfacl.c_str(), X_OK) != 0) GTEST_SKIP() << "setfacl is not installed";
    if (RunTool(kSetfacl, {"-m", "u:65534:r,g::r,m::rw", m_file}).status != 0 ||
        ::setxattr(m_file.c_str(), "user.note", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no access control list or user attribute";
    }
    struct stat before {};
    ::stat(m_file.c_str(), &before);
    const std::map<std::string, std::string> attributes = AttributesOf(m_file);
    ASSERT_EQ(attributes.count("system.posix_acl_access"), 1u);

    const ToolRun run = RunTool(kIni, {"set", m_file, "common", "RUN", "b.exe"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(m_file), kNew);
    struct stat after {};
    ::stat(m_file.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(AttributesOf(m_file), attributes);
}

// Owner and group as the writer may keep them: run by root as an unprivileged user in a folder
// that user may write.
struct OwnerCase {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    uid_t writer;
    gid_t writersGroup;
    bool acl;            // the file also grants the writer through an access control list
    const char* says;    // on standard error
    bool written;
    uid_t ownerAfter;
};
void PrintTo(const OwnerCase& c, std::ostream* os) { *os << c.name; }

class SettingAnotherUsersFile : public SettingSafely,
                                public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(SettingAnotherUsersFile, KeepsOwnerAndGroupOrRefusesFirst) {
    const OwnerCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give files to other users";
    const std::string folder = m_folder.Path("shared");
    ::mkdir(folder.c_str(), 0777);
    ::chmod(folder.c_str(), 0777);
    const std::string file = folder + "/pelmora.ini";
    WriteBytes(file, kOld);
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0) << std::strerror(errno);
    ::chmod(file.c_str(), c.mode);
    if (c.acl) {
        if (::access(kSetfacl.c_str(), X_OK) != 0) GTEST_SKIP() << "setfacl is not installed";
        if (RunTool(kSetfacl, {"-m", "u:" + std::to_string(c.writer) + ":rw", file}).status != 0) {
            GTEST_SKIP() << "this file system keeps no access control list";
        }
    }

    ToolStart start;
    start.user = c.writer;
    start.group = c.writersGroup;
    start.folder = folder;
    const ToolRun run = RunTool(kIni, {"set", "pelmora.ini", "common", "RUN", "b.exe"}, start);
    EXPECT_EQ(run.status, c.written ? 0 : 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(file), c.written ? kNew : kOld);
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_EQ(after.st_uid, c.ownerAfter);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(m_folder.Names(), "shared");
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "pelmora.ini");
}

// 65534 is nobody, whose own group is 65534; 4321 and 4000 name no user.
const OwnerCase kOwnerCases[] = {
    {"AGroupMemberKeepsTheGroupAndTheOwnerStillWrites", 65534, 65534, 0660, 4321, 65534, false,
     "who may still write it through the group", true, 4321},
    {"AnOwnerOutsideTheGroupWouldLoseWriting", 4000, 4321, 0664, 4321, 4321, false,
     "user 4000's launcher would ignore RUN", false, 4000},
    {"AnOwnerWhoMayWriteAsAnyoneMay", 4000, 4321, 0666, 4321, 4321, false,
     "who may still write it as anyone may", true, 4321},
    {"AGroupTheWriterIsNotInIsNotDropped", 4321, 4000, 0666, 4321, 4321, false,
     "its group 4000 is not one of yours", false, 4321},
    {"AnAccessControlListLeavesTheOwnersAccessUnknown", 65534, 65534, 0660, 4321, 65534, true,
     "carries an access control list", false, 65534},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingAnotherUsersFile, ::testing::ValuesIn(kOwnerCases),
                         CaseName<OwnerCase>);

// --- nothing left behind -----------------------------------------------------------------------

struct StopCase {
    const char* name;
    int signal;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StoppingASet : public SettingSafely, public ::testing::WithParamInterface<StopCase> {};

// Held at the fsync of its temporary file, the set is stopped: the file goes with it, the old
// file stays, and the set ends by the signal.
TEST_P(StoppingASet, RemovesItsTemporaryFile) {
    if (const std::optional<std::string> why = WhyNoStrace()) GTEST_SKIP() << *why;
    WriteBytes(m_file, kOld);
    RunningTool strace(kStrace, {"-f", "-o", "/dev/null", "-E", LeaksUnchecked(), "-e",
                                 "trace=fsync", "-e", "inject=fsync:delay_enter=4000000:when=1",
                                 kIni, "set", m_file, "common", "RUN", "b.exe"});
    const std::optional<pid_t> set = HeldAt(strace, SYS_fsync);
    ASSERT_TRUE(set) << "the set never reached its fsync";
    EXPECT_EQ(m_folder.Names().find(".pelmora.ini.pelmora-ini-"), 0u) << m_folder.Names();
    ::kill(*set, GetParam().signal);
    EXPECT_EQ(strace.WaitForSignal(), GetParam().signal);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
    EXPECT_EQ(ReadBytes(m_file), kOld);
}

const StopCase kStops[] = {
    {"Interrupt", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoppingASet, ::testing::ValuesIn(kStops), CaseName<StopCase>);

// A set killed outright leaves its temporary file; the next set on the file removes such files,
// and nothing that only looks like one.
TEST_F(SettingSafely, RemovesTemporaryFilesThatStoppedSetsLeft) {
    WriteBytes(m_file, kOld);
    const std::string left = ".pelmora.ini.pelmora-ini-";
    WriteBytes(m_folder.Path(left + "a1B2c3"), kOld.substr(0, 7));  // cut short
    WriteBytes(m_folder.Path(left + "000000"), "");                  // killed before it wrote
    // Not such files: another file's, a pattern one letter short, another character, bytes
    // without the mark, a folder, a symbolic link, a file of two names.
    WriteBytes(m_folder.Path(".other.ini.pelmora-ini-a1B2c3"), kOld);
    WriteBytes(m_folder.Path(left + "a1B2c"), kOld);
    WriteBytes(m_folder.Path(left + "a1B2c-"), kOld);
    WriteBytes(m_folder.Path(left + "notmrk"), "[common]");
    ::mkdir(m_folder.Path(left + "folder").c_str(), 0700);
    ASSERT_EQ(::symlink("pelmora.ini", m_folder.Path(left + "symlnk").c_str()), 0);
    WriteBytes(m_folder.Path("linked"), kOld);
    ASSERT_EQ(::link(m_folder.Path("linked").c_str(), m_folder.Path(left + "linked").c_str()), 0);
    const std::string kept = m_folder.Names();

    const ToolRun run = RunTool(kIni, {"set", m_file, "common", "RUN", "b.exe"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("removed 2 temporary files left beside it"), std::string::npos)
        << run.err;
    std::string expected = kept;
    for (const char* gone :
         {" .pelmora.ini.pelmora-ini-000000", " .pelmora.ini.pelmora-ini-a1B2c3"}) {
        expected.erase(expected.find(gone), std::strlen(gone));
    }
    EXPECT_EQ(m_folder.Names(), expected);
    EXPECT_EQ(ReadBytes(m_file), kNew);
}

// --- the disk fails, or the file changes under the set -------------------------------------------

struct FaultCase {
    const char* name;
    const char* call;
    bool inFolder;        // the fault hits the folder's calls, else the file's
    int status;
    const char* says;
    bool replaced;        // the new file has taken the old one's place
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FailingDisk : public SettingSafely, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FailingDisk, IsAPlainRefusal) {
    const FaultCase& c = GetParam();
    if (const std::optional<std::string> why = WhyNoStrace()) GTEST_SKIP() << *why;
    WriteBytes(m_file, kOld);
    const std::string where = c.inFolder ? m_folder.Path("") : m_file;
    const ToolRun run = RunTool(
        kStrace, {"-f", "-o", "/dev/null", "-E", LeaksUnchecked(), "-P",
                  where.substr(0, where.find_last_not_of('/') + 1),
                  "-e", std::string("trace=") + c.call, "-e",
                  std::string("inject=") + c.call + ":error=EIO", kIni, "set", m_file, "common",
                  "RUN", "b.exe"});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(m_file), c.replaced ? kNew : kOld);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

const FaultCase kFaults[] = {
    {"ReadingTheFile", "read", false, 1,
     "it cannot be read: Input/output error; the file is left as it was", false},
    {"SyncingTheFolder", "fsync", true, 1,
     "could not be written to the disk (Input/output error): the change may be lost", true},
};

INSTANTIATE_TEST_SUITE_P(Cases, FailingDisk, ::testing::ValuesIn(kFaults), CaseName<FaultCase>);

// The disk fills while the new file of a large old one is written, a few pieces in: the old file
// stays as it was and the new one goes.
TEST_F(SettingSafely, ADiskThatFillsMidwayLosesNothing) {
    const std::string old =
        Utf16File(u"[common]\r\nRUN=a.exe\r\n; " + std::u16string(1 << 20, u'x') + u"\r\n");
    WriteBytes(m_file, old);
    const ToolRun run = RunTool(kIni, {"set", m_file, "common", "RUN", "b.exe"}, 300 << 10);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write the new file"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large; the file is left as it was"), std::string::npos)
        << run.err;
    EXPECT_EQ(ReadBytes(m_file), old);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

// The file becomes a FIFO between the set's look at it and its open: the set is held at its
// first open of the file while a FIFO is renamed into its place, and must not wait for a writer.
TEST_F(SettingSafely, NeverWaitsOnAFifoThatTookTheFilesPlace) {
    if (const std::optional<std::string> why = WhyNoStrace()) GTEST_SKIP() << *why;
    WriteBytes(m_file, kOld);
    RunningTool strace(kStrace, {"-f", "-o", "/dev/null", "-E", LeaksUnchecked(), "-P", m_file,
                                 "-e", "trace=openat",
                                 "-e", "inject=openat:delay_enter=4000000:when=1", kIni, "set",
                                 m_file, "common", "RUN", "b.exe"});
    const std::optional<pid_t> set = HeldAt(strace, SYS_openat);
    ASSERT_TRUE(set) << "the set never opened the file";
    const std::string fifo = m_folder.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::rename(fifo.c_str(), m_file.c_str()), 0);
    // The delay ends after 4 s; a set that waits on the FIFO would wait long after.
    const std::optional<int> status = strace.WaitFor(std::chrono::seconds(30));
    if (!status) ::kill(*set, SIGKILL);  // strace's end would leave it waiting
    ASSERT_TRUE(status) << "the set waits on the FIFO";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

// A key that stands in the new line is weighed by reading the old file again: a file that has
// changed since it was streamed (here, held at that second reading while a writer that takes no
// lock rewrites it) is refused, and that writer's change is not lost.
TEST_F(SettingSafely, RefusesAFileThatChangedWhileItWasRead) {
    if (const std::optional<std::string> why = WhyNoStrace()) GTEST_SKIP() << *why;
    // "N=" stands in "RUN=b.exe": N is weighed.
    WriteBytes(m_file, Utf16File(u"[common]\r\nN=1\r\nRUN=a.exe\r\n"));
    RunningTool strace(kStrace, {"-f", "-o", "/dev/null", "-E", LeaksUnchecked(), "-P", m_file,
                                 "-e", "trace=lseek",
                                 "-e", "inject=lseek:delay_enter=2000000:when=1", kIni, "set",
                                 m_file, "common", "RUN", "b.exe"});
    const std::optional<pid_t> set = HeldAt(strace, SYS_lseek);
    ASSERT_TRUE(set) << "the set never read the file again";
    // N reads as before, so only the change itself says that the old text was not the one read.
    const std::string changed = Utf16File(u"[common]\r\nN=1\r\nRUN=a.exe\r\nMODE=0\r\n");
    WriteBytes(m_file, changed);
    const std::optional<int> status = strace.WaitFor(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(ReadBytes(m_file), changed);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

// A writer that takes no lock changes the file while a set that weighs nothing streams it: held at
// the fsync of its new file, the set finds the old one no longer as it read it and refuses,
// rather than rename its new file over the writer's change.
struct ChangeCase {
    const char* name;
    bool inPlace;  // written into the same file, or a file of its own renamed over it
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class AFileChangedDuringASet : public SettingSafely, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(AFileChangedDuringASet, IsRefusedAndTheChangeStays) {
    if (const std::optional<std::string> why = WhyNoStrace()) GTEST_SKIP() << *why;
    WriteBytes(m_file, kOld);
    RunningTool strace(kStrace, {"-f", "-o", "/dev/null", "-E", LeaksUnchecked(), "-e",
                                 "trace=fsync", "-e", "inject=fsync:delay_enter=2000000:when=1",
                                 kIni, "set", m_file, "common", "RUN", "b.exe"});
    ASSERT_TRUE(HeldAt(strace, SYS_fsync)) << "the set never reached its fsync";
    // The same size as the old text, so that only the change itself can tell.
    const std::string changed = Utf16File(u"[common]\r\nRUN=c.exe\r\n");
    if (GetParam().inPlace) {
        WriteBytes(m_file, changed);
    } else {
        const std::string other = m_folder.Path("other.ini");
        WriteBytes(other, changed);
        ASSERT_EQ(::rename(other.c_str(), m_file.c_str()), 0);
    }
    const std::optional<int> status = strace.WaitFor(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(ReadBytes(m_file), changed);
    EXPECT_EQ(m_folder.Names(), "pelmora.ini");
}

const ChangeCase kChanges[] = {{"WrittenInPlace", true}, {"ReplacedByAnotherFile", false}};
INSTANTIATE_TEST_SUITE_P(Changes, AFileChangedDuringASet, ::testing::ValuesIn(kChanges),
                         [](const auto& row) { return std::string(row.param.name); });

// --- check of a file too large for the launcher ------------------------------------------------

TEST_F(SettingSafely, CheckNamesAFileTooLargeWithoutReadingIt) {
    WriteBytes(m_file, kOld);
    // 2 GiB, sparse: the launcher's reader loads at most 2 GiB less 16 bytes.
    if (::truncate(m_file.c_str(), 2LL << 30) != 0) GTEST_SKIP() << "no room for a 2 GiB file";
    const ToolRun run = RunTool(kIni, {"check", m_file});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("file: trap: the file is 2147483648 bytes, more than the 2147483632 "
                           "bytes the launcher's reader loads, so it takes no setting from it"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("viewer: \"WT6explr.exe\""), std::string::npos) << run.out;
    EXPECT_LT(run.peakKiB, 256 * 1024) << "KiB held to check a file it need not read";
}

// A file of nothing but line feeds is the most lines a size can hold: check keeps no more of
// each than where it starts, so it holds a small multiple of the file (it held 70 times it).
TEST_F(SettingSafely, CheckHoldsAFileOfManyLinesInASmallMultipleOfIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's run-time holds memory of its own beside every block";
#endif
    std::string lineFeeds = kOld;
    for (std::size_t i = 0; i < (8u << 20); ++i) lineFeeds += std::string("\n\0", 2);
    WriteBytes(m_file, lineFeeds);
    const ToolRun run = RunTool(kIni, {"check", m_file});
    // The viewer a.exe is not there: check says so, which is not what this test looks at.
    EXPECT_NE(run.out.find("viewer: \"a.exe\""), std::string::npos) << run.out;
    EXPECT_LT(run.peakKiB, 8 * 16 * 1024) << "KiB held to check a 16 MiB file";
}

// Writes a settings file of about 16 MiB of the shape a piece at a time, so that this process
// stays small (a process's peak counts the size of the process it was made from): one long line,
// many entries in the section set, lone line feeds. Its size.
std::size_t WriteLargeFile(const std::string& path, int shape) {
    std::ofstream out(path, std::ios::binary);
    const auto put = [&](std::u16string_view text) {
        const std::string bytes = Utf16File(text).substr(2);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    out.write("\xFF\xFE", 2);
    put(shape == 2 ? u"[common]\nRUN=a.exe\n" : u"[common]\r\nRUN=a.exe\r\n; ");
    for (int i = 0; i < 256; ++i) {
        if (shape == 1) {
            std::string lines = "\r\n";
            for (int k = 0; k < 4096; ++k) lines += "k" + std::to_string(i * 4096 + k) + "=v\r\n";
            put(std::u16string(lines.begin(), lines.end()));
        } else {
            put(std::u16string(1 << 15, shape == 0 ? u'x' : u'\n'));
        }
    }
    out.close();
    return static_cast<std::size_t>(std::filesystem::file_size(path));
}

// set writes the new file as it reads the old one: whatever the file's shape, it holds little
// more than the one copy of the new file that the launcher's reader loads to read it back (it
// held 3 times a file of one long line, 7 times one of lone line feeds, 15 times one of many
// entries).
TEST_F(SettingSafely, SetHoldsLittleMoreThanOneCopyOfTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's run-time holds memory of its own beside every block";
#endif
    for (int shape = 0; shape < 3; ++shape) {
        const std::size_t size = WriteLargeFile(m_file, shape);
        const ToolRun run = RunTool(kIni, {"set", m_file, "common", "RUN", "b.exe"});
        EXPECT_EQ(run.status, 0) << "shape " << shape << ": " << run.err;
        // The program and its libraries (a few MiB), and one copy of the new file.
        const auto written = static_cast<long>(std::filesystem::file_size(m_file));
        EXPECT_LT(run.peakKiB * 1024, 8 * 1024 * 1024 + written * 5 / 4)
            << "shape " << shape << ": KiB held to set an entry of a " << size << "-byte file";
    }
}

TEST_F(SettingSafely, GetFailsWhenItsOutputCannotBeWritten) {
    WriteBytes(m_file, kOld);
    ToolStart start;
    start.output = "/dev/full";
    const ToolRun run = RunTool(kIni, {"get", m_file, "common", "RUN"}, start);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pelmora-ini: cannot write the output: No space left on device\n");
}

}  // namespace

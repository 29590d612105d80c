// Paths walked with every symbolic link judged: a link planted by another user in a folder that
// everyone may write to is never followed, whatever the system's own protected_symlinks says;
// every other link, "..", and the open files of /proc are followed as the system follows them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/host/followed_links.h"
#include "tests/host/host_test_support.h"
#include "tests/support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

using pelmora_test::ReadAll;

// Appends "new" through the path; the reason when that is refused, "" when it was written.
std::string AppendThrough(const fs::path& path) {
    std::string why;
    const int fd = platform::OpenForAppending(path.string(), 0, 0600, &why);
    if (fd < 0) return why.empty() ? "refused without a reason" : why;
    const bool written = ::write(fd, "new", 3) == 3;
    ::close(fd);
    return written ? "" : "not written";
}

struct Planted {
    const char* name;
    mode_t folderMode;
    bool otherOwnsFolder;
    bool otherOwnsLink;
    bool followed;
};

class APlantedLink : public ::testing::TestWithParam<Planted> {};

TEST_P(APlantedLink, IsFollowedOnlyWhereTheRuleAllows) {
    if (::geteuid() != 0) GTEST_SKIP() << "making files of another user needs root";
    const Planted& c = GetParam();
    host_test::TempFolder temp;
    const fs::path folder = temp.Path() / "shared";
    const fs::path target = temp.Path() / "target";
    std::ofstream(target) << "old";
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    if (c.otherOwnsFolder) {
        ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    }
    fs::create_symlink(target, folder / "trace.jsonl");
    if (c.otherOwnsLink) {
        ASSERT_EQ(::lchown((folder / "trace.jsonl").c_str(), kOtherUser, kOtherUser), 0);
    }
    // The same link as a folder on the way: a planted folder link sends the file elsewhere too.
    fs::create_directory(temp.Path() / "elsewhere");
    fs::create_directory_symlink(temp.Path() / "elsewhere", folder / "dir");
    if (c.otherOwnsLink) {
        ASSERT_EQ(::lchown((folder / "dir").c_str(), kOtherUser, kOtherUser), 0);
    }

    const std::string why = AppendThrough(folder / "trace.jsonl");
    const std::string whyOnTheWay = AppendThrough(folder / "dir" / "trace.jsonl");
    if (c.followed) {
        EXPECT_EQ(why, "");
        EXPECT_EQ(ReadAll(target), "oldnew");
        EXPECT_EQ(whyOnTheWay, "");
        EXPECT_EQ(ReadAll(temp.Path() / "elsewhere" / "trace.jsonl"), "new");
    } else {
        EXPECT_EQ(why, "the symbolic link " + (folder / "trace.jsonl").string() +
                           " is in a folder everyone may write to and was made by neither you "
                           "nor the folder's owner, so it is not followed");
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_EQ(whyOnTheWay.rfind("the symbolic link " + (folder / "dir").string() + " ", 0), 0u)
            << whyOnTheWay;
        EXPECT_FALSE(fs::exists(temp.Path() / "elsewhere" / "trace.jsonl"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rule, APlantedLink,
    ::testing::Values(Planted{"OtherUsersLinkInAStickyFolderOfRoot", 01777, false, true, false},
                      Planted{"OwnLinkInAStickyFolder", 01777, false, false, true},
                      Planted{"FolderOwnersLinkInTheirStickyFolder", 01777, true, true, true},
                      Planted{"OtherUsersLinkInAFolderWithoutStickyBit", 0777, false, true, true},
                      Planted{"OtherUsersLinkInAStickyFolderOthersCannotWrite", 01775, false,
                              true, true}),
    [](const ::testing::TestParamInfo<Planted>& row) { return std::string(row.param.name); });

// What the walk finds, for paths a user could give it.
TEST(AFollowedPath, EndsAtTheRealFileThroughLinksAndDots) {
    host_test::TempFolder temp;
    const fs::path real = fs::canonical(temp.Path());
    fs::create_directories(real / "a" / "b");
    std::ofstream(real / "a" / "b" / "file") << "x";
    fs::create_symlink("b/file", real / "a" / "relative");
    fs::create_symlink(real / "a" / "relative", real / "absolute");
    fs::create_directory_symlink(real / "a" / "b", real / "folder");
    fs::create_symlink("loop", real / "loop");

    struct Row {
        fs::path given;
        std::string path;  // the walk's end; empty when the walk is refused
        bool exists;
    } rows[] = {
        {real / "absolute", (real / "a" / "b" / "file").string(), true},
        {real / "folder" / ".." / "relative", (real / "a" / "b" / "file").string(), true},
        {real / "folder" / "new", (real / "a" / "b" / "new").string(), false},
        {real / "a" / "b" / "file" / "x", "", false},
        {real / "missing" / "new", "", false},
    };
    for (const Row& row : rows) {
        platform::FollowedPath followed;
        std::string why;
        const bool walked = followed.Walk(row.given.string(), &why);
        EXPECT_EQ(walked, !row.path.empty()) << row.given << ": " << why;
        if (!walked) continue;
        EXPECT_EQ(followed.Path(), row.path) << row.given;
        EXPECT_EQ(followed.Exists(), row.exists) << row.given;
    }
    std::string why;
    platform::FollowedPath followed;
    EXPECT_FALSE(followed.Walk((real / "loop").string(), &why));
    EXPECT_EQ(why, "Too many levels of symbolic links");
}

// /dev/stderr and /proc/self/fd/N name open files, which only the system can follow.
TEST(AFollowedPath, LeavesTheLinksOfProcToTheSystem) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    EXPECT_EQ(AppendThrough("/proc/self/fd/" + std::to_string(pipe[1])), "");
    char got[3] = {};
    EXPECT_EQ(::read(pipe[0], got, sizeof got), 3);
    EXPECT_EQ(std::string(got, 3), "new");
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(OpeningForAppending, MakesANewFileForItsOwnerAloneAndKeepsAnOldOnesMode) {
    host_test::TempFolder temp;
    const mode_t mask = ::umask(0);
    EXPECT_EQ(AppendThrough(temp.Path() / "new"), "");
    std::ofstream(temp.Path() / "old") << "";
    ::chmod((temp.Path() / "old").c_str(), 0644);
    EXPECT_EQ(AppendThrough(temp.Path() / "old"), "");
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat((temp.Path() / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat((temp.Path() / "old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace

// The output-management client on a headless phoc, which applies transforms: each of the four
// turns and the put-back, the other heads kept as they are, the recipe carried out by another
// connection, and what it refuses; on sway, whose headless head the protocol reports disabled.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <wayland-server-core.h>

#include "platform/host/wlr_desktop.h"
#include "tests/desktop/phoc.h"

namespace {

using namespace desktops;
using platform::WlrDesktop;

struct TurnCase {
    const char* name;
    unsigned turn;
    const char* transform;  // wlr-randr's word while turned
    int width, height;      // the screenshot's
};

class EachTurnOnPhoc : public ::testing::TestWithParam<TurnCase> {
protected:
    void SetUp() override {
        if (!phoc_.Skip().empty()) GTEST_SKIP() << phoc_.Skip();
    }
    HeadlessPhoc phoc_;
    Folder shots_;
};

TEST_P(EachTurnOnPhoc, TurnsTheFirstEnabledOutputAndPutsItBack) {
    std::string why;
    auto desktop = WlrDesktop::Connect(phoc_.Socket(), "", &why);
    ASSERT_NE(desktop, nullptr) << why;
    EXPECT_EQ(desktop->Output(), "HEADLESS-1");
    EXPECT_EQ(desktop->Turns(), platform::kTurn0 | platform::kTurn90 | platform::kTurn180 | platform::kTurn270);
    ASSERT_TRUE(desktop->Turn(GetParam().turn));
    EXPECT_EQ(phoc_.Transform(), GetParam().transform);
    EXPECT_EQ(phoc_.Screenshot(shots_.path / "turned.png"), std::make_pair(GetParam().width, GetParam().height));
    EXPECT_TRUE(desktop->PutBackNow(true, true));
    EXPECT_EQ(phoc_.Transform(), HeadlessPhoc::kStartTransform);
    EXPECT_EQ(phoc_.Screenshot(shots_.path / "back.png"), std::make_pair(720, 480));
}

INSTANTIATE_TEST_SUITE_P(Turns, EachTurnOnPhoc,
                         ::testing::Values(TurnCase{"Rotate0", platform::kTurn0, "normal", 720, 480},
                                           TurnCase{"Rotate90", platform::kTurn90, "90", 480, 720},
                                           TurnCase{"Rotate180", platform::kTurn180, "180", 720, 480},
                                           TurnCase{"Rotate270", platform::kTurn270, "270", 480, 720}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

namespace {

// With two outputs: the named one is turned, else the one nearest the layout's origin (phoc
// places both at 0,0, so the first by name); the other is kept as it is in the configuration.
struct OutputCase {
    const char* name;
    const char* named;
    const char* turned;
    const char* turnedAtStart;
    const char* other;
    const char* otherAtStart;
};

class WithTwoOutputsOnPhoc : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override {
        if (!phoc_.Skip().empty()) GTEST_SKIP() << phoc_.Skip();
    }
    HeadlessPhoc phoc_{2};
};

TEST_P(WithTwoOutputsOnPhoc, TurnsTheNamedOrTheFirstOutputAlone) {
    std::string why;
    auto desktop = WlrDesktop::Connect(phoc_.Socket(), GetParam().named, &why);
    ASSERT_NE(desktop, nullptr) << why;
    EXPECT_EQ(desktop->Output(), GetParam().turned);
    ASSERT_TRUE(desktop->Turn(platform::kTurn270));
    EXPECT_EQ(phoc_.Transform(GetParam().turned), "270");
    EXPECT_EQ(phoc_.Transform(GetParam().other), GetParam().otherAtStart);
    ASSERT_TRUE(desktop->PutBackNow(true, false));
    EXPECT_EQ(phoc_.Transform(GetParam().turned), GetParam().turnedAtStart);
    EXPECT_EQ(phoc_.Transform(GetParam().other), GetParam().otherAtStart);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WithTwoOutputsOnPhoc,
    ::testing::Values(OutputCase{"ByPlaceThenName", "", "HEADLESS-1", HeadlessPhoc::kStartTransform, "HEADLESS-2", "normal"},
                      OutputCase{"Named", "HEADLESS-2", "HEADLESS-2", "normal", "HEADLESS-1", HeadlessPhoc::kStartTransform}),
    [](const auto& row) { return std::string(row.param.name); });

class OnPhoc : public ::testing::Test {
protected:
    void SetUp() override {
        if (!phoc_.Skip().empty()) GTEST_SKIP() << phoc_.Skip();
    }
    HeadlessPhoc phoc_;
};

// The recipe is what another process carries out after a launcher that vanished: it names the
// socket by its whole path, and the output's transform found at the start.
TEST_F(OnPhoc, TheRecipePutsBackWhatAConnectionLeftTurned) {
    std::string why;
    ::unsetenv("XDG_RUNTIME_DIR");
    auto desktop = WlrDesktop::Connect("wayland-0", "", &why);  // a name, found in XDG_RUNTIME_DIR
    EXPECT_EQ(desktop, nullptr);
    ::setenv("XDG_RUNTIME_DIR", phoc_.Runtime().c_str(), 1);
    desktop = WlrDesktop::Connect("wayland-0", "", &why);
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_NE(desktop, nullptr) << why;
    const std::string recipe = desktop->Recipe(true, true);
    EXPECT_EQ(recipe, "wlr " + phoc_.Socket() + "\noutput HEADLESS-1 2\n");
    EXPECT_EQ(desktop->Recipe(false, true), "");  // the panel is never changed here
    ASSERT_TRUE(desktop->Turn(platform::kTurn90));
    desktop.reset();  // a launcher that vanished: the output stays turned
    EXPECT_EQ(phoc_.Transform(), "90");
    const std::string lines = recipe.substr(recipe.find('\n') + 1);
    EXPECT_TRUE(platform::PutBackWlr(phoc_.Socket(), lines));
    EXPECT_EQ(phoc_.Transform(), HeadlessPhoc::kStartTransform);
}

// A socket's path with a space in it is written and read back whole.
TEST_F(OnPhoc, ARecipeKeepsASocketPathWithASpace) {
    Folder folder;
    const fs::path link = folder.path / "a socket";
    fs::create_symlink(phoc_.Socket(), link);
    std::string why;
    auto desktop = WlrDesktop::Connect(link, "", &why);
    ASSERT_NE(desktop, nullptr) << why;
    const std::string recipe = desktop->Recipe(true, false);
    ASSERT_TRUE(desktop->Turn(platform::kTurn270));
    desktop.reset();
    EXPECT_EQ(phoc_.Transform(), "270");
    const std::size_t end = recipe.find('\n');
    ASSERT_EQ(recipe.substr(0, end), "wlr " + link.string());
    EXPECT_TRUE(platform::PutBackWlr(recipe.substr(4, end - 4), recipe.substr(end + 1)));
    EXPECT_EQ(phoc_.Transform(), HeadlessPhoc::kStartTransform);
}

TEST_F(OnPhoc, ARecipeItCannotReadOrCarryOutIsRefusedAndChangesNothing) {
    for (const char* lines : {"", "output HEADLESS-1\n", "output HEADLESS-1 8\n", "output HEADLESS-1 -1\n",
                              "output HEADLESS-1 1x\n", "output  1\n", "mode HEADLESS-1 1\n",
                              "output HEADLESS-1 1\noutput HEADLESS-1 1\n", "output DP-9 1\n"}) {
        EXPECT_FALSE(platform::PutBackWlr(phoc_.Socket(), lines)) << lines;
    }
    EXPECT_FALSE(platform::PutBackWlr("/nowhere/wayland-0", "output HEADLESS-1 1\n"));
    EXPECT_EQ(phoc_.Transform(), HeadlessPhoc::kStartTransform);
}

TEST_F(OnPhoc, AnOutputThatIsNotThereOrACompositorThatDoesNotAnswerIsSaid) {
    std::string why;
    EXPECT_EQ(WlrDesktop::Connect(phoc_.Socket(), "DP-9", &why), nullptr);
    EXPECT_EQ(why, "the Wayland compositor has no enabled output DP-9");
    EXPECT_EQ(WlrDesktop::Connect("/nowhere/wayland-0", "", &why), nullptr);
    EXPECT_EQ(why, "the Wayland compositor at /nowhere/wayland-0 does not answer");
}

// Sway's protocol reports its headless head disabled with a 0x0 mode: nothing is offered to
// turn, which is why sway is reached through its IPC.
TEST(OnSwaysProtocol, ItsHeadlessOutputIsRefused) {
    HeadlessSway sway;
    if (!sway.Skip().empty()) GTEST_SKIP() << sway.Skip();
    std::string socket;
    for (const auto& entry : fs::directory_iterator(sway.Runtime())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("wayland-") && !name.ends_with(".lock")) socket = entry.path().string();
    }
    ASSERT_FALSE(socket.empty());
    for (const char* named : {"", "HEADLESS-1"}) {
        std::string why;
        EXPECT_EQ(WlrDesktop::Connect(socket, named, &why), nullptr) << named;
        EXPECT_EQ(why, "the Wayland compositor has no enabled output" + std::string(*named ? " " : "") + named);
    }
    EXPECT_EQ(sway.Transform(), HeadlessSway::kStartTransform);
}

}  // namespace

namespace {

// A socket that takes connections and never answers, like a compositor that hangs.
int Listening(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0) {
        return -1;
    }
    return fd;
}

TEST(ACompositorThatCannotServe, IsSaidAndNeverWaitedForLong) {
    Folder folder;
    const fs::path path = folder.path / "wayland-9";
    const int fd = Listening(path);
    ASSERT_GE(fd, 0);
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WlrDesktop::Connect(path, "", &why), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(why, "the Wayland compositor at " + path.string() + " does not answer");

    // A Wayland server that offers no output management, as a compositor outside the family.
    const fs::path plain = folder.path / "wayland-10";
    const int plainFd = Listening(plain);
    ASSERT_GE(plainFd, 0);
    pid_t server = ::fork();
    if (server == 0) {
        wl_display* display = wl_display_create();
        if (display != nullptr && wl_display_add_socket_fd(display, plainFd) == 0) wl_display_run(display);
        ::_exit(1);
    }
    EXPECT_EQ(WlrDesktop::Connect(plain, "", &why), nullptr);
    EXPECT_EQ(why, "the Wayland compositor at " + plain.string() + " does not offer the output-management protocol");
    EndProcess(server);
    ::close(fd);
    ::close(plainFd);
}

}  // namespace

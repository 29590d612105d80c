// The seam's front: what platform/backend.h promises every backend it will never be given. A
// call with such an argument fails with the device's failure value and never reaches the
// backend; an out-pointer the caller may leave null is filled only when given; and what a
// failed call leaves in its outputs is the front's, not the backend's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/seam.h"

namespace {

using Outcome = std::vector<std::int64_t>;  // the result, then the outputs the caller sees

// Answers every call it receives as a success (or, while `failing`, as a failure that still
// wrote its outputs), counts them, and never touches a pointer it was not meant to get, so that
// a check missing from the front shows as a wrong answer rather than a crash where it can.
class Agreeing : public platform::Backend {
public:
    int reached = 0;
    bool failing = false;

    int FileFind(const char16_t*) override {
        ++reached;
        return 1;
    }
    platform::Handle FileOpen(const char16_t*, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t) override {
        ++reached;
        return 5;
    }
    int FileRead(platform::Handle, void*, std::uint32_t size, std::uint32_t* count) override {
        ++reached;
        if (count != nullptr) *count = size;
        return failing ? 0 : 1;
    }
    std::u16string ModuleFileName() override {
        ++reached;
        return u"\\Apps\\pelmora.exe";
    }
    std::u16string ErrorText(std::uint32_t) override {
        ++reached;
        return u"reason";
    }
    int ProcessCreate(const char16_t*, const char16_t*, int, std::uint32_t,
                      platform::ProcessInformation* pi) override {
        ++reached;
        if (pi != nullptr) *pi = platform::ProcessInformation{7, 8, 9, 9};
        return failing ? 0 : 1;
    }
    std::int32_t ComInit(std::uint32_t) override {
        ++reached;
        return platform::S_OK;
    }
    void DebugOutput(const char16_t*) override { ++reached; }
    std::int32_t DisplayChange(platform::DisplaySettingsRecord*, std::uint32_t) override {
        ++reached;
        return platform::DISP_CHANGE_SUCCESSFUL;
    }
    int WindowRegisterClass(const platform::WindowClass&) override {
        ++reached;
        return 1;
    }
    platform::WindowHandle WindowCreate(std::uint32_t, const char16_t*, const char16_t*,
                                        std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                                        std::int32_t, platform::WindowHandle,
                                        std::uint32_t) override {
        ++reached;
        return 9;
    }
    int WindowClientRect(platform::WindowHandle, platform::Rect* rect) override {
        ++reached;
        if (rect != nullptr) *rect = platform::Rect{0, 0, 480, 720};
        return 1;
    }
    int MessageGet(platform::Message* message) override {
        ++reached;
        if (message != nullptr) *message = platform::Message{9, 0x8001, 1, 2};
        return 1;
    }
    std::uint32_t MessageRegister(const char16_t*) override {
        ++reached;
        return 0xC001;
    }
    int PaintText(platform::Handle, const char16_t*, const platform::Rect&,
                  std::uint32_t) override {
        ++reached;
        return 1;
    }
    platform::Handle QueueOpen(const char16_t*, const platform::MsgQueueOptions&) override {
        ++reached;
        return 11;
    }
    int QueueWrite(platform::Handle, const void*, std::uint32_t, std::uint32_t,
                   std::uint32_t) override {
        ++reached;
        return 1;
    }
};

const int kSomething = 1;  // a pointer argument that the call must refuse
const void* const kGiven = &kSomething;
std::intptr_t NoProcedure(platform::WindowHandle, std::uint32_t, std::uint32_t, std::int32_t) {
    return 0;
}

// Starts a program with one of the pointer arguments that must be null given, or none.
Outcome Start(const void* process, const void* thread, const void* environment,
              const char16_t* folder, const void* startup) {
    platform::ProcessInformation pi{1, 1, 1, 1};
    const int r = platform::ProcessCreate(u"\\Apps\\viewer.exe", u"doc", process, thread, 0,
                                          platform::INHERIT_CALLER_PRIORITY, environment, folder,
                                          startup, &pi);
    return {r, pi.hProcess, platform::LastErrorGet()};
}

Outcome ChangeDisplay(const char16_t* device, bool record, platform::WindowHandle window,
                      const void* parameter) {
    platform::DisplaySettingsRecord r{};
    return {platform::DisplayChange(device, record ? &r : nullptr, window, platform::CDS_TEST,
                                    parameter)};
}

// A start the front refused: no process, and the reason says why.
const Outcome kRefusedStart{0, 0, platform::ERROR_INVALID_PARAMETER};

struct FrontCase {
    const char* name;
    std::function<Outcome(Agreeing&)> call;
    Outcome want;
    bool reaches;  // whether the backend is called at all
};
void PrintTo(const FrontCase& c, std::ostream* os) { *os << c.name; }

const platform::MsgQueueOptions kOptions{20, platform::MSGQUEUE_ALLOW_BROKEN, 16, 232, 0};

const FrontCase kFrontCases[] = {
    // Refused: the backend never sees the argument.
    {"FileFindWithoutAPath", [](Agreeing&) { return Outcome{platform::FileFind(nullptr)}; }, {0},
     false},
    {"FileOpenWithoutAPath",
     [](Agreeing&) {
         return Outcome{platform::FileOpen(nullptr, platform::GENERIC_READ,
                                           platform::FILE_SHARE_READ, platform::OPEN_EXISTING,
                                           platform::FILE_ATTRIBUTE_NORMAL)};
     },
     {0}, false},
    {"FileReadIntoNoBuffer",
     [](Agreeing&) {
         std::uint32_t count = 99;
         const int r = platform::FileRead(5, nullptr, 4, &count);
         return Outcome{r, count};
     },
     {0, 0}, false},
    {"ModuleFileNameIntoNoBuffer",
     [](Agreeing&) { return Outcome{platform::ModuleFileName(nullptr, 260)}; }, {0}, false},
    {"ModuleFileNameWithNoRoom",
     [](Agreeing&) {
         char16_t buffer[1] = {u'k'};
         const std::uint32_t r = platform::ModuleFileName(buffer, 0);
         return Outcome{r, buffer[0]};
     },
     {0, u'k'}, false},
    {"ErrorTextGetIntoNoBuffer",
     [](Agreeing&) { return Outcome{platform::ErrorTextGet(2, nullptr, 64)}; }, {0}, false},
    {"ErrorTextGetWithNoRoom",
     [](Agreeing&) {
         char16_t buffer[1] = {u'k'};
         const std::uint32_t r = platform::ErrorTextGet(2, buffer, 0);
         return Outcome{r, buffer[0]};
     },
     {0, u'k'}, false},
    {"ProcessCreateWithProcessAttributes",
     [](Agreeing&) { return Start(kGiven, nullptr, nullptr, nullptr, nullptr); },
     kRefusedStart, false},
    {"ProcessCreateWithThreadAttributes",
     [](Agreeing&) { return Start(nullptr, kGiven, nullptr, nullptr, nullptr); },
     kRefusedStart, false},
    {"ProcessCreateWithAnEnvironment",
     [](Agreeing&) { return Start(nullptr, nullptr, kGiven, nullptr, nullptr); },
     kRefusedStart, false},
    {"ProcessCreateWithACurrentFolder",
     [](Agreeing&) { return Start(nullptr, nullptr, nullptr, u"\\Apps", nullptr); },
     kRefusedStart, false},
    {"ProcessCreateWithStartUpInformation",
     [](Agreeing&) { return Start(nullptr, nullptr, nullptr, nullptr, kGiven); },
     kRefusedStart, false},
    {"ProcessCreateWithoutARecord",
     [](Agreeing&) {
         return Outcome{platform::ProcessCreate(u"\\Apps\\viewer.exe", u"doc", nullptr, nullptr,
                                                0, platform::INHERIT_CALLER_PRIORITY, nullptr,
                                                nullptr, nullptr, nullptr)};
     },
     {0}, false},
    {"ComInitWithAReservedPointer",
     [](Agreeing&) { return Outcome{platform::ComInit(kGiven, 0)}; }, {platform::E_INVALIDARG},
     false},
    {"DebugOutputWithoutText",
     [](Agreeing&) {
         platform::DebugOutput(nullptr);
         return Outcome{};
     },
     {}, false},
    {"DisplayChangeForANamedDevice",
     [](Agreeing&) { return ChangeDisplay(u"\\Display", true, 0, nullptr); },
     {platform::DISP_CHANGE_BADPARAM}, false},
    {"DisplayChangeWithoutARecord",
     [](Agreeing&) { return ChangeDisplay(nullptr, false, 0, nullptr); },
     {platform::DISP_CHANGE_BADPARAM}, false},
    {"DisplayChangeForAWindow", [](Agreeing&) { return ChangeDisplay(nullptr, true, 9, nullptr); },
     {platform::DISP_CHANGE_BADPARAM}, false},
    {"DisplayChangeWithAParameter",
     [](Agreeing&) { return ChangeDisplay(nullptr, true, 0, kGiven); },
     {platform::DISP_CHANGE_BADPARAM}, false},
    {"WindowRegisterClassWithoutAName",
     [](Agreeing&) {
         return Outcome{platform::WindowRegisterClass({nullptr, 0, &NoProcedure})};
     },
     {0}, false},
    {"WindowRegisterClassWithoutAProcedure",
     [](Agreeing&) { return Outcome{platform::WindowRegisterClass({u"Probe", 0, nullptr})}; },
     {0}, false},
    {"WindowCreateWithoutAClass",
     [](Agreeing&) {
         return Outcome{platform::WindowCreate(0, nullptr, nullptr, 0, 0, 0, 480, 720, 0, 0)};
     },
     {0}, false},
    {"MessageRegisterWithoutAName",
     [](Agreeing&) { return Outcome{platform::MessageRegister(nullptr)}; }, {0}, false},
    {"MessageRegisterWithAnEmptyName",
     [](Agreeing&) { return Outcome{platform::MessageRegister(u"")}; }, {0}, false},
    {"PaintTextWithoutText",
     [](Agreeing&) { return Outcome{platform::PaintText(3, nullptr, {0, 0, 10, 10}, 0)}; }, {0},
     false},
    {"QueueOpenWithoutAName",
     [](Agreeing&) { return Outcome{platform::QueueOpen(nullptr, &kOptions)}; }, {0}, false},
    {"QueueOpenWithoutOptions",
     [](Agreeing&) { return Outcome{platform::QueueOpen(u"Q", nullptr)}; }, {0}, false},
    {"QueueWriteWithoutData",
     [](Agreeing&) { return Outcome{platform::QueueWrite(11, nullptr, 232, 0, 0)}; }, {0},
     false},

    // What the caller may leave null: out-pointers, and the buffer of a read of nothing.
    {"FileReadOfNothingIntoNoBuffer",
     [](Agreeing&) {
         std::uint32_t count = 99;
         const int r = platform::FileRead(5, nullptr, 0, &count);
         return Outcome{r, count};
     },
     {1, 0}, true},
    {"FileReadWithoutACount",
     [](Agreeing&) {
         char buffer[4];
         return Outcome{platform::FileRead(5, buffer, sizeof buffer, nullptr)};
     },
     {1}, true},
    {"WindowClientRectWithoutARect",
     [](Agreeing&) { return Outcome{platform::WindowClientRect(9, nullptr)}; }, {1}, true},
    {"MessageGetWithoutAMessage",
     [](Agreeing&) { return Outcome{platform::MessageGet(nullptr)}; }, {1}, true},

    // A failed call delivers nothing, whatever the backend wrote on its way to failing.
    {"FailedReadDeliversNoCount",
     [](Agreeing& b) {
         b.failing = true;
         char buffer[4];
         std::uint32_t count = 99;
         const int r = platform::FileRead(5, buffer, sizeof buffer, &count);
         return Outcome{r, count};
     },
     {0, 0}, true},
    {"FailedStartGivesNoProcess",
     [](Agreeing& b) {
         b.failing = true;
         return Start(nullptr, nullptr, nullptr, nullptr, nullptr);
     },
     {0, 0, 0}, true},
};

class ArgumentsAtTheFront : public ::testing::TestWithParam<FrontCase> {};

TEST_P(ArgumentsAtTheFront, ReachTheBackendOnlyAsPromised) {
    const FrontCase& c = GetParam();
    Agreeing backend;
    const platform::InForce inForce(backend);
    EXPECT_EQ(c.call(backend), c.want);
    EXPECT_EQ(backend.reached, c.reaches ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentsAtTheFront, ::testing::ValuesIn(kFrontCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace

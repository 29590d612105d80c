// The rules the seam's front keeps for every backend: allocated memory given zero-filled, a
// module path cut to its buffer with the capacity as the result, and a program path that is not
// full refused before any backend sees it. The backend here follows none of them itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/events.h"
#include "platform/seam.h"
#include "platform/text.h"
#include "platform/trace.h"

namespace {

namespace ev = platform::events;
using platform::PathForm;

class CarelessBackend : public platform::Backend {
public:
    void* MemoryAlloc(std::size_t bytes) override {
        asked.push_back(bytes);
        void* block = std::malloc(bytes);
        if (block != nullptr) std::memset(block, 0xA5, bytes);
        return block;
    }
    void MemoryFree(void* block) override { std::free(block); }
    std::u16string ModuleFileName() override { return modulePath; }
    int ProcessCreate(const char16_t* application, const char16_t*, int, std::uint32_t,
                      platform::ProcessInformation*) override {
        created.emplace_back(application);
        return 0;
    }
    std::uint32_t LastErrorGet() override { return platform::ERROR_FILE_NOT_FOUND; }
    PathForm Paths() const override { return form; }

    std::vector<std::size_t> asked;
    std::u16string modulePath;
    std::vector<std::u16string> created;
    PathForm form = PathForm::Device;
};

class TheFront : public ::testing::Test {
protected:
    CarelessBackend backend;
    platform::RecordingSink trace;
    platform::InForce inForce{backend, &trace};
};

TEST_F(TheFront, GivesEveryBlockZeroFilledAndABlockForSizeZero) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        auto* block = static_cast<unsigned char*>(platform::MemoryAlloc(size));
        ASSERT_NE(block, nullptr);
        const std::size_t given = size != 0 ? size : 1;
        EXPECT_EQ(backend.asked.back(), given);
        EXPECT_EQ(std::vector<unsigned char>(block, block + given),
                  std::vector<unsigned char>(given, 0));
        platform::MemoryFree(block);
    }
}

TEST_F(TheFront, CutsAModulePathThatDoesNotFitAndSaysSoWithTheCapacity) {
    struct Case {
        std::u16string path;
        std::uint32_t capacity;
        std::uint32_t result;
        std::u16string stored;
    };
    const Case cases[] = {
        {u"\\A\\b.exe", 9, 8, u"\\A\\b.exe"},  // fits with its zero
        {u"\\A\\b.exe", 8, 8, u"\\A\\b.ex"},   // one short: cut, and the result says so
        {u"\\A\\b.exe", 1, 1, u""},
        {u"", 9, 0, u""},  // the backend has no path
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        backend.modulePath = c.path;
        trace.events.clear();
        std::vector<char16_t> buffer(c.capacity + 1, u'x');
        EXPECT_EQ(platform::ModuleFileName(buffer.data(), c.capacity), c.result);
        EXPECT_EQ(std::u16string(buffer.data()), c.stored);
        EXPECT_EQ(buffer[c.capacity], u'x') << "written past the capacity";
        EXPECT_EQ(trace.events,
                  (std::vector<platform::Event>{ev::ModuleFileName(
                      c.capacity, c.result,
                      c.result != 0 ? platform::TraceValue(c.stored) : platform::TraceValue())}));
    }
}

TEST_F(TheFront, StartsOnlyAProgramWhosePathIsFullInTheBackendsForm) {
    struct Case {
        const char16_t* path;
        PathForm form;
        bool full;
    };
    const Case cases[] = {
        {u"\\Apps\\Viewer.exe", PathForm::Device, true},
        {u"/usr/bin/viewer", PathForm::Device, true},
        {u"Viewer.exe", PathForm::Device, false},
        {u".\\Viewer.exe", PathForm::Device, false},
        {u"C:\\Viewer.exe", PathForm::Device, false},
        {u"", PathForm::Device, false},
        {nullptr, PathForm::Device, false},
        {u"C:\\Viewer.exe", PathForm::Windows, true},
        {u"c:/Viewer.exe", PathForm::Windows, true},
        {u"\\\\server\\share\\Viewer.exe", PathForm::Windows, true},
        {u"\\Viewer.exe", PathForm::Windows, false},  // the current drive's root
        {u"C:Viewer.exe", PathForm::Windows, false},  // the drive's current folder
        {u"\\\\\\Viewer.exe", PathForm::Windows, false},
        {u"Viewer.exe", PathForm::Windows, false},
        {u"C:", PathForm::Windows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? platform::Utf16ToUtf8(c.path) : "(null)");
        backend.form = c.form;
        backend.created.clear();
        trace.events.clear();
        platform::ProcessInformation pi{7, 7, 7, 7};
        EXPECT_EQ(platform::ProcessCreate(c.path, u"a.doc", nullptr, nullptr, 0, 0, nullptr,
                                          nullptr, nullptr, &pi),
                  0);
        EXPECT_EQ(pi.hProcess, 0u);
        EXPECT_EQ(backend.created.size(), c.full ? 1u : 0u);
        // The front answers for its own refusal, and the backend again once it was asked.
        EXPECT_EQ(platform::LastErrorGet(),
                  c.full ? platform::ERROR_FILE_NOT_FOUND : platform::ERROR_BAD_PATHNAME);
        ASSERT_EQ(trace.events.size(), 2u);
        EXPECT_EQ(trace.events[0].op, "process.create");
    }
}

}  // namespace

#include "launch/viewer_start.h"

#include "platform/module_path.h"
#include "platform/seam.h"

namespace {

// The buffer the launcher reads its own path into, and one with room for any path.
constexpr std::uint32_t kFolderCapacity = 150;
constexpr std::uint32_t kAnyPathCapacity = 32768;

}  // namespace

std::uint32_t GetExecutableFolder(std::u16string* folder) {
    if (folder == nullptr) return 0;
    platform::ModulePath read = platform::ReadModulePath(kFolderCapacity);
    if (read.cut) read = platform::ReadModulePath(kAnyPathCapacity);
    const std::size_t slash = read.path.rfind(u'\\');
    if (slash == std::u16string::npos || slash + 1 >= kFolderCapacity) return 0;
    folder->assign(read.path, 0, slash + 1);
    return static_cast<std::uint32_t>(folder->size());
}

platform::Handle StartViewer(const char16_t* application, const char16_t* commandLine,
                             platform::ProcessInformation* pi) {
    if (application == nullptr || *application == 0 || pi == nullptr) return 0;
    *pi = platform::ProcessInformation{0, 0, 0, 0};
    platform::ProcessCreate(application, commandLine, nullptr, nullptr, 0,
                            platform::INHERIT_CALLER_PRIORITY, nullptr, nullptr, nullptr, pi);
    return pi->hProcess;
}

std::u16string WhyNotStarted(std::uint32_t error) {
    switch (error) {
        case platform::ERROR_FILE_NOT_FOUND: return u"no such file";
        case platform::ERROR_PATH_NOT_FOUND: return u"no such folder";
        case platform::ERROR_ACCESS_DENIED: return u"not allowed to run it";
        case platform::ERROR_BAD_EXE_FORMAT: return u"not a program";
        case platform::ERROR_DIRECTORY: return u"it is a folder";
        case platform::ERROR_BAD_PATHNAME: return u"not a full path";
        case platform::ERROR_NOT_ENOUGH_MEMORY: return u"not enough memory";
        case platform::ERROR_CANCELLED: return u"the launcher was asked to stop";
        default: {
            // Any other reason in the system's own words, so that no code is taken for another.
            char16_t words[256];
            if (platform::ErrorTextGet(error, words, 256) != 0) return words;
            std::u16string text = u"error ";
            for (const char c : std::to_string(error)) text.push_back(static_cast<char16_t>(c));
            return text;
        }
    }
}

void SayViewerNotStarted(const std::u16string& viewerPath, const std::u16string& why) {
    const std::u16string line =
        u"pelmora: cannot start the viewer " + viewerPath + u": " + why + u"\n";
    platform::DebugOutput(line.c_str());
}

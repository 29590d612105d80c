// Helpers of the host contract tests: a temporary folder, a host backend in force for one test
// with its trace, and the process's open descriptors.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/common/json_lines_trace.h"
#include "platform/fake/fake_backend.h"
#include "platform/host/host_backend.h"
#include "platform/host/host_paths.h"
#include "platform/seam.h"
#include "platform/text.h"

namespace host_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "pelmora-host-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// A host backend in force for the life of the object, untraced until TraceTo.
class InstalledHost {
public:
    InstalledHost() : inForce_(host_) {}
    InstalledHost(const InstalledHost&) = delete;
    InstalledHost& operator=(const InstalledHost&) = delete;

    platform::HostBackend& operator*() { return host_; }
    platform::HostBackend* operator->() { return &host_; }

    // Appends the trace of every later call to the file, as the program writes its own; an empty
    // path stops tracing.
    void TraceTo(const fs::path& path) {
        trace_.Close();
        if (!path.empty()) trace_.Open(platform::Utf8ToUtf16(path.string()), "test");
        platform::Install(&host_, trace_.IsOpen() ? &trace_ : nullptr);
    }

private:
    platform::HostBackend host_;
    platform::JsonLinesTrace trace_;
    platform::InForce inForce_;
};

inline std::u16string Device(const fs::path& hostPath) {
    return platform::DevicePathFromHost(hostPath.string());
}

inline void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Little-endian UTF-16 bytes, with the byte-order mark unless told otherwise.
using platform::Utf16FileBytes;

// The process's open descriptors, to show that a call leaves none behind; with a file named,
// those on any other file (the file services keep the last file read open for its next read).
inline std::size_t OpenDescriptors(const fs::path& besides = {}) {
    std::error_code failed;
    const fs::path kept = besides.empty() ? fs::path{} : fs::weakly_canonical(besides, failed);
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        if (!kept.empty() && fs::read_symlink(entry.path(), failed) == kept) continue;
        ++n;
    }
    return n;
}

// Runs a call that must not block on what is at the host path. Should it block anyway, the test
// fails and the path is opened from the other side (a FIFO's reader and writer release each
// other), so that the call returns and the test can end.
template <typename Call>
auto WithoutBlocking(const fs::path& hostPath, Call call) {
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the call blocked on " << hostPath;
        const int other = ::open(hostPath.c_str(), O_RDWR | O_NONBLOCK);
        running.wait();
        if (other >= 0) ::close(other);
    }
    return running.get();
}

}  // namespace host_test

// Benchmarks of a settings load on real files: LoadLaunchSettings through the host backend,
// against the floor of its file work (the same number of whole-file reads, each with one linear
// scan of the text) and against inih parsing the same content in UTF-8.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/settings_text.h"
#include "platform/host/host_backend.h"
#include "settings/launch_settings.h"

namespace {

namespace fs = std::filesystem;

// One load reads the file this often: IniSectionExists and IniReadString for [common], then
// IniReadInt for MODE of [common], [doc], [ppt] and [xls].
constexpr int kReadsPerLoad = 6;

// The host backend with the executable's path pointed at a settings file of the benchmark's
// choosing, so that LoadLaunchSettings reads it as the program would read its own.
class BenchBackend : public platform::HostBackend {
public:
    std::u16string modulePath;

    std::uint32_t ModuleFileName(char16_t* buffer, std::uint32_t capacity) override {
        if (capacity == 0 || modulePath.size() >= capacity) return 0;
        std::memcpy(buffer, modulePath.data(), modulePath.size() * sizeof(char16_t));
        buffer[modulePath.size()] = 0;
        return static_cast<std::uint32_t>(modulePath.size());
    }
};

// The files of one size: the settings file in UTF-16LE with its mark, and the same in UTF-8.
struct SettingsFiles {
    fs::path folder;
    std::u16string modulePath;  // launch.exe beside launch.ini
    std::string settingsPath;
    std::string utf8Path;
    std::string utf8Text;
    std::size_t bytes = 0;
    std::size_t lineFeeds = 0;
};

class Files {
public:
    ~Files() {
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }

    const SettingsFiles& Of(std::size_t bytes) {
        auto it = bySize_.find(bytes);
        if (it != bySize_.end()) return it->second;
        if (root_.empty()) {
            std::string pattern = (fs::temp_directory_path() / "pelmora-bench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) std::abort();
            root_ = pattern;
        }
        SettingsFiles f;
        f.folder = root_ / std::to_string(bytes);
        fs::create_directories(f.folder);
        const std::u16string text = MakeSettingsText(bytes, u"Viewer.exe");
        const std::string raw = SettingsFileBytes(text);
        f.settingsPath = (f.folder / "launch.ini").string();
        std::ofstream(f.settingsPath, std::ios::binary) << raw;
        for (const char c : (f.folder / "launch.exe").string()) f.modulePath.push_back(char16_t(c));
        f.utf8Text = ToUtf8(text);
        f.utf8Path = (f.folder / "launch-utf8.ini").string();
        std::ofstream(f.utf8Path, std::ios::binary) << f.utf8Text;
        f.bytes = raw.size();
        for (const char16_t u : text) f.lineFeeds += u == u'\n' ? 1 : 0;
        return bySize_.emplace(bytes, std::move(f)).first->second;
    }

private:
    fs::path root_;
    std::map<std::size_t, SettingsFiles> bySize_;
};

Files& TheFiles() {
    static Files files;
    return files;
}

void LoadLaunchSettingsFromFile(benchmark::State& state) {
    const SettingsFiles& files = TheFiles().Of(static_cast<std::size_t>(state.range(0)));
    BenchBackend backend;
    backend.modulePath = files.modulePath;
    platform::Backend* previous = platform::Install(&backend);
    CLaunchSettings settings;
    LoadLaunchSettings(&settings);
    if (settings.m_viewerName != u"Viewer.exe" || GetLaunchDisplayMode(settings) != 0) {
        state.SkipWithError("the settings load did not find RUN and MODE");
    }
    for (auto _ : state) {
        CLaunchSettings fresh;
        fresh.m_viewerName = u"WT6explr.exe";
        LoadLaunchSettings(&fresh);
        benchmark::DoNotOptimize(fresh);
    }
    platform::Install(previous);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files.bytes));
    state.counters["file_bytes"] = static_cast<double>(files.bytes);
}

// Opens, reads whole into a buffer of its own and closes the file, then scans its units once
// (counting line feeds); what every read of a load has to do at the least. Compiled with the
// reader's own flags, so the scan is the plain loop the reader's compiler makes of it.
std::size_t ReadAndScanOnce(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        close(fd);
        return 0;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    auto* buffer = static_cast<unsigned char*>(std::malloc(size + 4));
    std::size_t done = 0;
    while (buffer != nullptr && done < size) {
        const ssize_t n = read(fd, buffer + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    std::size_t lineFeeds = 0;
    if (buffer != nullptr && done >= 2) {
        const auto* units = reinterpret_cast<const char16_t*>(buffer + 2);
        lineFeeds = static_cast<std::size_t>(std::count(units, units + (done - 2) / 2, u'\n'));
    }
    std::free(buffer);
    return lineFeeds;
}

void FloorOfSixReads(benchmark::State& state) {
    const SettingsFiles& files = TheFiles().Of(static_cast<std::size_t>(state.range(0)));
    if (ReadAndScanOnce(files.settingsPath) != files.lineFeeds) {
        state.SkipWithError("the floor's scan miscounted the line feeds");
    }
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerLoad; ++i) {
            benchmark::DoNotOptimize(ReadAndScanOnce(files.settingsPath));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files.bytes));
}

// What the launcher would keep from an inih parse: RUN of [common] and the four MODE values.
struct InihSettings {
    std::string run;
    std::string modes[4];
};

int KeepLauncherKeys(void* user, const char* section, const char* name, const char* value) {
    static const char* const kModeSections[] = {"common", "doc", "ppt", "xls"};
    auto* s = static_cast<InihSettings*>(user);
    if (std::strcmp(name, "RUN") == 0 && std::strcmp(section, "common") == 0) s->run = value;
    if (std::strcmp(name, "MODE") == 0) {
        for (int i = 0; i < 4; ++i) {
            if (std::strcmp(section, kModeSections[i]) == 0) s->modes[i] = value;
        }
    }
    return 1;
}

bool InihFoundTheKeys(const InihSettings& s) { return s.run == "Viewer.exe" && s.modes[0] == "0"; }

void InihParseFile(benchmark::State& state) {
    const SettingsFiles& files = TheFiles().Of(static_cast<std::size_t>(state.range(0)));
    InihSettings check;
    ini_parse(files.utf8Path.c_str(), KeepLauncherKeys, &check);
    if (!InihFoundTheKeys(check)) state.SkipWithError("inih did not find RUN and MODE");
    for (auto _ : state) {
        InihSettings s;
        benchmark::DoNotOptimize(ini_parse(files.utf8Path.c_str(), KeepLauncherKeys, &s));
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files.bytes));
    state.counters["utf8_bytes"] = static_cast<double>(files.utf8Text.size());
}

void InihParseString(benchmark::State& state) {
    const SettingsFiles& files = TheFiles().Of(static_cast<std::size_t>(state.range(0)));
    InihSettings check;
    ini_parse_string(files.utf8Text.c_str(), KeepLauncherKeys, &check);
    if (!InihFoundTheKeys(check)) state.SkipWithError("inih did not find RUN and MODE");
    for (auto _ : state) {
        InihSettings s;
        benchmark::DoNotOptimize(ini_parse_string(files.utf8Text.c_str(), KeepLauncherKeys, &s));
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files.bytes));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t bytes : {std::int64_t{1} << 10, std::int64_t{64} << 10,
                                     std::int64_t{1} << 20, std::int64_t{16} << 20}) {
        b->Arg(bytes);
    }
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(LoadLaunchSettingsFromFile)->Apply(Sizes);
BENCHMARK(FloorOfSixReads)->Apply(Sizes);
BENCHMARK(InihParseFile)->Apply(Sizes);
BENCHMARK(InihParseString)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();

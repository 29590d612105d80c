// Benchmarks of a settings load on real files: LoadLaunchSettings through the host backend,
// against the floor of its file work (the same number of whole-file reads, each with one linear
// scan of the text) and against inih parsing the same content in UTF-8; and the same load and
// floor on files of hostile shapes (bench/settings_shapes.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ini.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "bench/settings_shapes.h"
#include "bench/settings_text.h"
#include "platform/host/host_backend.h"
#include "platform/host/host_paths.h"
#include "platform/text.h"
#include "settings/launch_settings.h"

namespace {

namespace fs = std::filesystem;

// One load reads the file this often: IniSectionExists and IniReadString for [common], then
// IniReadInt for MODE of [common], [doc], [ppt] and [xls].
constexpr int kReadsPerLoad = 6;

// The host backend with the executable's path (in the device's form) pointed at a settings file
// of the benchmark's choosing, so that LoadLaunchSettings reads it as the program reads its own.
class BenchBackend : public platform::HostBackend {
public:
    std::u16string modulePath;

    std::u16string ModuleFileName() override { return modulePath; }
};

// The files of one size: the settings file in UTF-16LE with its mark, and the same in UTF-8.
struct SettingsFiles {
    fs::path folder;
    std::u16string modulePath;  // launch.exe beside launch.ini
    std::string settingsPath;
    std::string utf8Path;
    std::string utf8Text;
    std::string raw;  // the settings file's bytes
    std::size_t bytes = 0;
    std::size_t lineFeeds = 0;
};

class Files {
public:
    // Removes every file made so far; never while one is being made.
    void RemoveAll() {
        const std::lock_guard<std::mutex> lock(making_);
        std::error_code ignored;
        if (!root_.empty()) fs::remove_all(root_, ignored);
        root_.clear();
        bySize_.clear();
    }

    // The random settings of bench/settings_text.h.
    const SettingsFiles& Of(std::size_t bytes) { return Make(-1, bytes); }
    const SettingsFiles& Of(SettingsShape shape, std::size_t bytes) {
        return Make(static_cast<int>(shape), bytes);
    }

private:
    const SettingsFiles& Make(int shape, std::size_t bytes) {
        const std::lock_guard<std::mutex> lock(making_);
        const auto key = std::make_pair(shape, bytes);
        auto it = bySize_.find(key);
        if (it != bySize_.end()) return it->second;
        if (root_.empty()) {
            std::string pattern = (fs::temp_directory_path() / "pelmora-bench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) std::abort();
            root_ = pattern;
        }
        SettingsFiles f;
        f.folder = root_ / (std::to_string(shape + 1) + "-" + std::to_string(bytes));
        fs::create_directories(f.folder);
        const std::u16string text =
            shape < 0 ? MakeSettingsText(bytes, u"Viewer.exe")
                      : MakeShapedSettingsText(static_cast<SettingsShape>(shape), bytes, u"Viewer.exe");
        const std::string raw = SettingsFileBytes(text);
        f.settingsPath = (f.folder / "launch.ini").string();
        std::ofstream(f.settingsPath, std::ios::binary) << raw;
        f.modulePath = platform::DevicePathFromHost((f.folder / "launch.exe").string());
        f.utf8Text = platform::Utf16ToUtf8(text);
        f.utf8Path = (f.folder / "launch-utf8.ini").string();
        std::ofstream(f.utf8Path, std::ios::binary) << f.utf8Text;
        f.bytes = raw.size();
        f.raw = raw;
        for (const char16_t u : text) f.lineFeeds += u == u'\n' ? 1 : 0;
        return bySize_.emplace(key, std::move(f)).first->second;
    }

    std::mutex making_;
    fs::path root_;
    std::map<std::pair<int, std::size_t>, SettingsFiles> bySize_;
};

// Never destroyed, so that a stop signal during the program's exit still finds it; main removes
// its files at the end.
Files& TheFiles() {
    static Files* const files = new Files;
    return *files;
}

void LoadLaunchSettingsOf(benchmark::State& state, const SettingsFiles& files) {
    BenchBackend backend;
    backend.modulePath = files.modulePath;
    const platform::InForce inForce(backend);
    CLaunchSettings settings;
    LoadLaunchSettings(&settings);
    if (settings.m_viewerName != u"Viewer.exe" || GetLaunchDisplayMode(settings) != 0) {
        state.SkipWithError("the settings load did not find RUN and MODE");
    }
    for (auto _ : state) {
        CLaunchSettings fresh;
        fresh.m_viewerName = SETTINGS_DEFAULT_VIEWER_NAME;
        LoadLaunchSettings(&fresh);
        benchmark::DoNotOptimize(fresh);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files.bytes));
    state.counters["file_bytes"] = static_cast<double>(files.bytes);
}

void LoadLaunchSettingsFromFile(benchmark::State& state) {
    LoadLaunchSettingsOf(state, TheFiles().Of(static_cast<std::size_t>(state.range(0))));
}

// Line feeds among the units, four units a step in 64-bit words without a branch: a lane equal
// to a line feed is a zero lane of w ^ pattern, and a lane is zero exactly when neither its top
// bit nor the carry of adding 0x7FFF to its low bits is set. Each lane's count is kept in the
// lane, and gathered before it could overflow.
std::size_t CountLineFeeds(const unsigned char* bytes, std::size_t units) {
    constexpr std::uint64_t kLow = 0x7FFF7FFF7FFF7FFF;
    constexpr std::uint64_t kPattern = 0x000A000A000A000A;
    std::size_t total = 0;
    std::size_t i = 0;
    while (units - i >= 4) {
        std::uint64_t lanes = 0;
        for (std::size_t step = 0; step < 0xFFFF && units - i >= 4; ++step, i += 4) {
            std::uint64_t w;
            std::memcpy(&w, bytes + 2 * i, sizeof w);
            const std::uint64_t x = w ^ kPattern;
            lanes += (~(((x & kLow) + kLow) | x) >> 15) & 0x0001000100010001;
        }
        for (int lane = 0; lane < 4; ++lane) total += (lanes >> (16 * lane)) & 0xFFFF;
    }
    for (; i < units; ++i) total += bytes[2 * i] == '\n' && bytes[2 * i + 1] == 0 ? 1 : 0;
    return total;
}

// Opens, reads whole into a buffer of its own and closes the file, then scans its text once:
// what every read of a load has to do at the least.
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
    const std::size_t lineFeeds = done >= 2 ? CountLineFeeds(buffer + 2, (done - 2) / 2) : 0;
    std::free(buffer);
    return lineFeeds;
}

void FloorOfSixReadsOf(benchmark::State& state, const SettingsFiles& files) {
    if (ReadAndScanOnce(files.settingsPath) != files.lineFeeds) {
        state.SkipWithError("the floor's scan miscounted the line feeds");
    }
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerLoad; ++i) {
            benchmark::DoNotOptimize(ReadAndScanOnce(files.settingsPath));
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files.bytes));
    state.counters["file_bytes"] = static_cast<double>(files.bytes);
}

void FloorOfSixReads(benchmark::State& state) {
    FloorOfSixReadsOf(state, TheFiles().Of(static_cast<std::size_t>(state.range(0))));
}

// The bytes alone: the file read six times into one buffer touched before the timing starts,
// without an open, an allocation or a scan. What a read of this size costs the machine at the
// least, and how that cost per byte grows as the file outgrows the processor's caches.
void ReadBytesSixTimes(benchmark::State& state) {
    const SettingsFiles& files = TheFiles().Of(static_cast<std::size_t>(state.range(0)));
    const int fd = open(files.settingsPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::string buffer(files.bytes, '\0');
    const auto readWhole = [&] {
        std::size_t done = 0;
        while (fd >= 0 && done < buffer.size()) {
            const ssize_t n = pread(fd, buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    };
    if (readWhole() != files.bytes || buffer != files.raw) {
        state.SkipWithError("the file did not read back whole");
    }
    for (auto _ : state) {
        for (int i = 0; i < kReadsPerLoad; ++i) benchmark::DoNotOptimize(readWhole());
    }
    if (fd >= 0) close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files.bytes));
    state.counters["file_bytes"] = static_cast<double>(files.bytes);
}

// The load and its floor on a file of a hostile shape: the goal is the same, within 2x of the
// floor, whatever the content.
void LoadLaunchSettingsShaped(benchmark::State& state, SettingsShape shape) {
    LoadLaunchSettingsOf(state, TheFiles().Of(shape, static_cast<std::size_t>(state.range(0))));
}

void FloorOfSixReadsShaped(benchmark::State& state, SettingsShape shape) {
    FloorOfSixReadsOf(state, TheFiles().Of(shape, static_cast<std::size_t>(state.range(0))));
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

void Sizes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t bytes :
         {std::int64_t{1} << 10, std::int64_t{64} << 10, std::int64_t{1} << 20,
          std::int64_t{4} << 20, std::int64_t{16} << 20, std::int64_t{32} << 20,
          std::int64_t{64} << 20}) {
        b->Arg(bytes);
    }
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void ShapeSizes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t bytes : {std::int64_t{1} << 20, std::int64_t{16} << 20}) b->Arg(bytes);
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(LoadLaunchSettingsFromFile)->Apply(Sizes);
BENCHMARK(FloorOfSixReads)->Apply(Sizes);
BENCHMARK(ReadBytesSixTimes)->Apply(Sizes);
BENCHMARK(InihParseFile)->Apply(Sizes);

#define PELMORA_SHAPE(name, shape)                                                            \
    BENCHMARK_CAPTURE(LoadLaunchSettingsShaped, name, SettingsShape::shape)->Apply(ShapeSizes); \
    BENCHMARK_CAPTURE(FloorOfSixReadsShaped, name, SettingsShape::shape)->Apply(ShapeSizes)
PELMORA_SHAPE(brackets_in_lines, BracketsInLines);
PELMORA_SHAPE(key_without_equals, KeyWithoutEquals);
PELMORA_SHAPE(key_prefixes, KeyPrefixes);
PELMORA_SHAPE(long_lines, LongLines);
PELMORA_SHAPE(almost_headers, AlmostHeaders);
PELMORA_SHAPE(bracket_lines, BracketLines);
#undef PELMORA_SHAPE

}  // namespace

// A run stopped by SIGINT, SIGTERM or SIGHUP removes its files too (64 MiB and more): the three
// are taken by a thread of their own, which removes the files and then ends the program by the
// same signal. A signal the program was started ignoring stays ignored.
int main(int argc, char** argv) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, number);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);  // before any thread, which inherits it
    std::thread([stops] {
        int number = 0;
        if (sigwait(&stops, &number) != 0) return;
        TheFiles().RemoveAll();
        signal(number, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        raise(number);
    }).detach();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheFiles().RemoveAll();
    return 0;
}

// Writes a benchmark settings file (bench/settings_text.h) for the start-up and memory runs.
//   make_settings BYTES PATH RUN        RUN in ASCII, the viewer the file names
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/settings_text.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: make_settings BYTES PATH RUN\n", stderr);
        return 2;
    }
    const std::size_t bytes = std::strtoull(argv[1], nullptr, 10);
    if (bytes < 64 || bytes % 2 != 0) return 2;
    std::u16string run;
    for (const char* c = argv[3]; *c != 0; ++c) run.push_back(static_cast<char16_t>(*c));
    const std::string file = SettingsFileBytes(MakeSettingsText(bytes, run));
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) return 1;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

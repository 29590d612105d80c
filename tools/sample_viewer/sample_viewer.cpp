// The sample viewer: a stand-in for the device's document viewer that shows what the launcher
// handed it, the arguments one per line and the first lines of the document's text.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/host/standard_streams.h"

namespace {

constexpr int kShownLines = 10;

void ShowDocumentStart(const std::string& path) {
    std::error_code error;
    // A folder or a FIFO opens like a file but has no text to show (a FIFO would even block).
    std::ifstream document;
    if (std::filesystem::is_regular_file(path, error)) document.open(path, std::ios::binary);
    if (!document.is_open()) {
        std::cout << "The document «" << path << "» cannot be opened.\n";
        return;
    }
    std::cout << "The start of «" << path << "»:\n";
    std::string line;
    int shown = 0;
    while (shown < kShownLines && std::getline(document, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::cout << "  | " << line << '\n';
        ++shown;
    }
    if (shown == 0) std::cout << "  (the document is empty)\n";
    if (std::getline(document, line)) std::cout << "  | ...\n";
}

}  // namespace

int main(int argc, char** argv) {
    platform::OpenStandardStreams();
    std::cout << "WT6explr.exe received " << (argc - 1) << (argc == 2 ? " argument" : " arguments")
              << (argc > 1 ? ":" : ".") << '\n';
    // Guillemets show where each argument begins and ends, spaces and quotes included.
    for (int i = 1; i < argc; ++i) std::cout << "  " << i << ": «" << argv[i] << "»\n";
    if (argc < 2) {
        std::cout << "No document was given.\n";
        return 0;
    }
    ShowDocumentStart(argv[1]);
    return 0;
}

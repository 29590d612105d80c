// How pelmora-shell shows one message of the shell's event queue, on the host and on Windows
// alike: read by the record's layout as far as it reaches, as a line of text or of JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shellwatch {

// One message as it came from the queue.
struct Received {
    std::string time;  // when it came, UTC: 2026-12-18T10:28:53.176Z
    const unsigned char* bytes;
    std::size_t size;
    std::optional<std::uint32_t> code;
    std::optional<std::uint32_t> window;
    std::vector<std::size_t> reservedSet;  // offsets of the reserved bytes that are not zero
    const char* problem = nullptr;         // "wrong size", "reserved bytes set", or none
};

// The message's bytes (kept, not copied) read by the record's layout.
Received Read(std::string time, const unsigned char* bytes, std::size_t size);

// The record's line, as text or as one JSON object, without its line end: the time, the code by
// name (or code=N) and the window; a message of the wrong size or with reserved bytes set also
// with all its bytes in hexadecimal.
std::string RecordLine(const Received& r, bool json);

// The line that says that the launcher which announced `window` from `process` ended without
// its leaving record, without its line end.
std::string GoneLine(const std::string& time, std::uint32_t window, std::uint32_t process,
                     bool json);

// The line that says the taskbar a gone launcher left hidden is shown again.
std::string TaskbarShownLine(const std::string& time, bool json);

// The line that says whether what a gone launcher in `process` left turned or hidden of the
// real desktop has been put back.
std::string PutBackLine(const std::string& time, long process, bool done, bool json);

}  // namespace shellwatch

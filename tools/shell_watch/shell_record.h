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

// The window a launcher announces with this message: only a well-formed record with code 10
// and a window announces one.
std::optional<std::uint32_t> AnnouncedWindow(const Received& r);
// Whether the message is a launcher's leaving: a well-formed record with code 11.
bool IsLeaving(const Received& r);

// The record's line, as text or as one JSON object, without its line end: the time, the code by
// name (or code=N) and the window; a message of the wrong size or with reserved bytes set also
// with all its bytes in hexadecimal.
std::string RecordLine(const Received& r, bool json);

// The line that says that the launcher which announced `window` from `process` ended without
// its leaving record, without its line end.
std::string GoneLine(const std::string& time, std::uint32_t window, std::uint32_t process,
                     bool json);

// The same for one of several launchers that ended together, when the records do not tell
// which of them wrote the leavings that came: `gone` of the launchers `among` (this one
// included) ended without theirs.
std::string UncertainGoneLine(const std::string& time, std::uint32_t window, std::uint32_t process,
                              std::size_t gone, const std::vector<std::uint32_t>& among,
                              bool json);

// The line that says the taskbar a gone launcher left hidden is shown again.
std::string TaskbarShownLine(const std::string& time, bool json);

// The line that says whether what a gone launcher in `process` left turned or hidden of the
// real desktop has been put back.
std::string PutBackLine(const std::string& time, long process, bool done, bool json);

}  // namespace shellwatch

// What the numbers of the device trace mean: for each op and field of the vocabulary
// (platform/events.h) the names a device developer knows for its values, and which values are
// handles or other numbers that the system hands out, which differ from run to run and from
// system to system.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/trace.h"

namespace pelmora_trace {

// The kinds of numbers that the system hands out. A trace compared with another is expected to
// have other numbers of these kinds, but the same ones in the same places.
enum class Handed {
    No,                 // a value of its own: compared as it is
    Window,             // window handles: hwnd, parent, owner, insertAfter, found and made windows
    Object,             // kernel objects: files, processes, threads, queues
    Canvas,             // device contexts: a paint's canvas, the context of WM_ERASEBKGND
    GdiObject,          // regions and fonts in message parameters
    Thread,             // thread ids in message parameters
    KeyboardLayout,     // the layout handle of WM_IME_SELECT
    RegisteredMessage,  // message numbers handed out by message.register, 0xC000 to 0xFFFF
    Address,            // a pointer in a message parameter: only null or not is compared
};

// The kind of the field's value in this event (the message parameters depend on the message).
Handed HandedKind(const platform::Event& event, const std::string& field);
// Values of a handed field that are no handed number but mean the same everywhere: 0 (none),
// and the placements HWND_TOP, HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST of insertAfter.
bool IsFixedValue(const platform::Event& event, const std::string& field, std::int64_t value);

// The names of the messages registered in a trace, by number.
using RegisteredNames = std::map<std::int64_t, std::u16string>;
void NoteRegistration(const platform::Event& event, RegisteredNames* names);

// One field's value as pelmora-trace prints it.
std::string ValueText(const platform::Event& event, const platform::TraceField& field,
                      const RegisteredNames& registered);
// One call on one line: its op, then name=value for each field in order; a result field is
// shown as "-> value" where it stands.
std::string CallText(const platform::Event& event, const RegisteredNames& registered);
// Text in double quotes, as UTF-8, read one way only: a double quote and a backslash in it are
// written after a backslash (\" and \\, a path's \\Windows\\v.exe), control characters and
// unpaired surrogates, which cannot be shown, as <U+XXXX>; everything else as it is.
std::string Quoted(const std::u16string& text);
// A line of the file that is no event, as it can be shown: valid UTF-8 as it is, control
// characters as <U+XXXX>, bytes that are not UTF-8 as <0xXX>.
std::string RawText(std::string_view bytes);
// A TraceValue in the trace's own notation, for values without names.
std::string PlainText(const platform::TraceValue& value);

}  // namespace pelmora_trace

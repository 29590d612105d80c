// The program's own options beyond the device's: what its environment asks of the program's
// entry. The trace (PELMORA_TRACE) is opened by common/json_lines_trace.h; this is the rest.
// Only operating-system-independent declarations here.
#pragma once

#include <string_view>

namespace platform {

// Whether PELMORA_WAIT=tree asks that the wait for the viewer last until the viewer and every
// process it left behind have ended. Unset or empty: the viewer alone. Any other value is not
// understood: the program (named `program`) says so once to the user and waits for the viewer
// alone.
bool ProgramWaitsForTree(std::string_view program);

// Whether the switch `name` (PELMORA_DISPLAY, PELMORA_TASKBAR) asks for the desktop's real
// `thing` ("display", "taskbar") rather than the device's simulated one: "real" does; unset,
// empty or "simulated" do not, and any other value is said once and taken as simulated.
bool ProgramAsksForReal(const char16_t* name, std::string_view thing);

}  // namespace platform

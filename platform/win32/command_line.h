// The desktop's command line against the device's: desktop Windows puts the program's own name
// first, the device does not. Windows' own rules, written without a system header.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// What follows the program's own name, by the rules Windows uses to split a command line
// (those of CommandLineToArgvW for the first argument): a name that begins with a quote ends at
// the next quote, any other at the first space or tab; the blanks after it separate it from the
// rest. So a command line that begins with blanks loses them here, as any split would.
std::u16string_view DropProgramName(std::u16string_view commandLine);

// The desktop command line that starts `application` so that its DropProgramName is exactly
// `commandLine`: the application quoted, then one space and the command line unless it is
// empty. Empty when the application cannot be quoted (it holds a quote, which no Windows path
// does).
std::u16string CommandLineFor(std::u16string_view application, std::u16string_view commandLine);

}  // namespace platform

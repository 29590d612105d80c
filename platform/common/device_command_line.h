// The device's command line, as a backend that starts programs by their arguments serves it (the
// host's): a program's arguments joined into the one string a device program receives (without
// its own name), and that string split back into arguments, both by the quoting rules Windows
// programs split a command line with. Only operating-system-independent code here.
//
// Joining: arguments are separated by one space. An argument that is empty or holds a space, a
// tab or a quote is put in quotes; inside them, the backslashes before a quote (and before the
// closing quote) are doubled and the quote is escaped with one more backslash. Every other
// backslash, and every other character, stays as it is.
//
// Splitting: space and tab separate arguments outside quotes. 2n backslashes followed by a quote
// give n backslashes and the quote opens or closes quoting; 2n+1 backslashes followed by a quote
// give n backslashes and a literal quote; backslashes before anything else are literal. Inside
// quotes, a doubled quote gives one literal quote. A line of white space alone, or an empty one,
// gives no arguments.
//
// Splitting what joining built gives back exactly the arguments joined.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::u16string BuildCommandLine(const std::vector<std::u16string>& arguments);
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

}  // namespace platform

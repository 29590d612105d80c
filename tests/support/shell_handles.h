// The tests' hook into the shell code's kept handles. The tests stand for many launcher
// processes in one, so each one starts as a fresh process would: with no taskbar or queue handle
// kept. A launcher process never forgets them, so no header of the launcher declares this.
#pragma once

// Forgets the kept taskbar and queue handles. Defined in shell/shell.cpp, beside the handles.
void ForgetShellHandles();

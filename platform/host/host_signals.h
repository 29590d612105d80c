// The host program's stop signals: SIGTERM, SIGINT and SIGHUP, as a careful parent process
// treats them. Caught from the program's start (except one that was ignored when the program
// started, which stays ignored): a stop signal ends the launch at its next step, so no viewer is
// started once one has arrived; one that arrives while a viewer runs is passed on to it, and the
// wait goes on until the viewer has ended. After its shutdown the program ends by the first stop
// signal that arrived, its default action restored, so that its parent sees why it ended.
// SIGPIPE is ignored, so that a pipe whose reader left gives an error instead of the program's
// end. Each started program begins with default dispositions and an empty signal mask.
#pragma once

#include <sys/types.h>

namespace platform {

// At the program's start, before anything else runs.
void CatchStopSignals();
// The first stop signal that has arrived, 0 while none has.
int PendingStop();
// Ends the program by the first stop signal that arrived; returns only when none has.
void EndByPendingStop();

// Waits for the child to end, passing on every stop signal that arrives meanwhile (and one that
// arrived since it was started): 1 when it ended (its waitpid status in *status), 0 when the
// time-out passed first (milliseconds, or -1 for none), -1 when it is not this process's child.
// *reaped says whether the child itself has been reaped (set it when it was, before the call).
// With `tree` the wait lasts until the child and every process it left behind have ended (this
// process must be their reaper, BecomeReaper), and the signals go to every one of them.
int WaitForChild(pid_t child, bool tree, long timeoutMs, int* status, bool* reaped);

// Makes this process the reaper of its descendants: a process whose parent ends becomes this
// process's child, so that a wait for a whole tree can see it end. false when refused.
bool BecomeReaper();

}  // namespace platform

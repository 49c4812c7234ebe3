// The signals that ask the process to stop, and the end by one of them.
#pragma once

namespace native {

// Installs the stop signals' handler; a signal the parent set to be ignored
// stays ignored.
void InstallStopSignals();

// The first stop signal that arrived, 0 while none did.
int PendingStopSignal();

// Ends the process as the pending stop signal would have ended it, so that
// the parent sees the signal in the exit status; returns when none arrived.
void EndByPendingStopSignal();

}  // namespace native

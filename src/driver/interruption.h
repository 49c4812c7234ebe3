// What ends the writing of a run early: the user's Escape key, or a request
// from the system to stop (SIGTERM and SIGHUP on Linux).
#pragma once

enum class Interruption { None, EscapeKey, StopRequest };

// Takes one key from the console and asks whether the system wants the
// process to stop; never waits. Every phase that writes work files calls it
// after each write, so that either way of stopping takes effect as soon as
// the write in progress has returned.
Interruption PollInterruption();

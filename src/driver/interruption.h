// What ends the writing of a run early: the user's Escape key, or a request
// to stop: Ctrl+C and Ctrl+Break, and on Linux SIGTERM and SIGHUP.
#pragma once

enum class Interruption { None, EscapeKey, StopRequest };

// Takes one key from the console and asks whether the system wants the
// process to stop; never waits. Every phase that writes work files calls it
// after each write, so that either way of stopping takes effect as soon as
// the write in progress has returned.
Interruption PollInterruption();

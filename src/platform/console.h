// The console as the program uses it: two streams of lines, the title, the
// keys that stop a fill, a stop the system asked for, and a pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Where a line goes. Error lines are a stream of their own where the system
// keeps one apart; where it does not (Windows), both are standard output,
// byte for byte in the order written.
enum class Stream : uint8_t { Lines, Errors };

// Writes the bytes as one write, unbuffered, so a progress dot shows the
// moment it returns. Output that does not reach its reader (a closed pipe, a
// full disk) is no reason to stop the wipe, so a failure is not reported.
void WriteOutput(Stream stream, const char* bytes, size_t count);

// Sets the console's title to the text (bytes as the program prints them).
void SetTitle(const std::string& title);

// The first key press waiting, taken from the input; never waits.
enum class Key : uint8_t {
    None,    // no key press is waiting
    Escape,  // the Escape key
    Stop,    // Ctrl+C, where it arrives as a key rather than a control event
    Other,   // any other key press
};
Key PollKey();

// Whether the system or the user asked the process to stop since it started
// (Ctrl+C or Ctrl+Break as a control event; on Linux SIGTERM and SIGHUP).
bool StopWasAsked();

// Waits for the given time.
void Pause(uint32_t milliseconds);

// The one test, after every write, for a reason to stop writing.
#include "driver/interruption.h"

#include "console/console.h"
#include "console/keyboard.h"

Interruption PollInterruption() {
    // The key is taken even when a stop was requested, so that the console
    // input is used up one key per write whatever else happens.
    Utf16Text key = PollKey();
    bool escape = TextCompare(key, Utf16Text(1, ESCAPE_CHARACTER)) == 0;
    // Ctrl+C is the same stop whether it came as a key or as a control
    // event (Ctrl+Break comes only as the event).
    bool ctrlC = TextCompare(key, Utf16Text(1, CTRL_C_CHARACTER)) == 0;
    // A stop request outweighs the key: on Linux the process will end by its
    // signal, and the line the user reads must name what really stopped the
    // run.
    if (ctrlC || ConsoleStopAsked() || StopRequested()) return Interruption::StopRequest;
    return escape ? Interruption::EscapeKey : Interruption::None;
}

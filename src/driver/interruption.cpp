// The one test, after every write, for a reason to stop writing.
#include "driver/interruption.h"

#include "console/keyboard.h"

Interruption PollInterruption() {
    // The key is taken even when a stop was requested, so that the console
    // input is used up one key per write whatever else happens.
    bool escape = TextCompare(PollKey(), Utf16Text(1, ESCAPE_CHARACTER)) == 0;
    // A stop request outweighs the key: the process will end by its signal,
    // and the line the user reads must name what really stopped the run.
    if (StopRequested()) return Interruption::StopRequest;
    return escape ? Interruption::EscapeKey : Interruption::None;
}

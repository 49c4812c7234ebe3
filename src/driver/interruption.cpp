// The one test, after every write, for a reason to stop writing.
#include "driver/interruption.h"

#include "console/keyboard.h"
#include "driver/run_state.h"

Interruption PollInterruption() {
    // The key is taken even when a stop was requested, so that the console
    // input is used up one key per write whatever else happens.
    bool escape = TextCompare(PollKey(), ToUtf16(CharText(ESCAPE_CODE))) == 0;
    // A stop request outweighs the key: the process will end by its signal,
    // and the line the user reads must name what really stopped the run.
    if (StopRequested()) return Interruption::StopRequest;
    return escape ? Interruption::EscapeKey : Interruption::None;
}

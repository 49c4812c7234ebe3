// The one test, after every write, for a reason to stop writing.
#include "driver/interruption.h"

#include "platform/console.h"

Interruption PollInterruption() {
    // The key is taken even when a stop was requested, so that the console
    // input is used up one key per write whatever else happens.
    Key key = PollKey();
    // Ctrl+C is the same stop whether it came as a key or as a control
    // event (Ctrl+Break comes only as the event). A stop request outweighs
    // the key: on Linux the process will end by its signal, and the line
    // the user reads must name what really stopped the run.
    if (key == Key::Stop || StopWasAsked()) return Interruption::StopRequest;
    return key == Key::Escape ? Interruption::EscapeKey : Interruption::None;
}

// The keys of the console's input records, as the fill's key poll reads them.
#pragma once

#include "platform/console.h"
#include "platform/platform.h"

// The key one input record reports; None for a record the poll passes over
// (a release, a lone modifier, an event that is no key).
Key KeyOfRecord(const INPUT_RECORD& record);

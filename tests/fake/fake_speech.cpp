// The fake's speech: the Windows build's unless a test asks for another.
#include "fake.h"
#include "fake_internal.h"
#include "platform/speech.h"

namespace {

const Speech WINDOWS_SPEECH = {TargetStyle::DriveLetter, "\r\n", '\\', false, false};
const Speech* speech = &WINDOWS_SPEECH;

}  // namespace

const Speech& SystemSpeech() { return *speech; }

namespace fake {

void SetSpeech(const Speech& wanted) {
    static Speech chosen;
    chosen = wanted;
    speech = &chosen;
}

void ResetSpeech() { speech = &WINDOWS_SPEECH; }

}  // namespace fake

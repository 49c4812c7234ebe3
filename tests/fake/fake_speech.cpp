// The fake's speech: the Windows build's unless a test asks for another.
#include "fake.h"
#include "fake_internal.h"
#include "platform/speech.h"

namespace {

const Speech WINDOWS_SPEECH = {TargetStyle::DriveLetter, "\r\n", '\\', false, false};
const Speech* speech = &WINDOWS_SPEECH;

}  // namespace

// Whether a commit settles the free space at once is the fake volume's to
// say (fake::SetCommitSettles), in either speech.
const Speech& SystemSpeech() {
    static Speech answer;
    answer = *speech;
    answer.commitSettlesFreeSpace = fake::CommitSettles();
    return answer;
}

namespace fake {

void SetSpeech(const Speech& wanted) {
    static Speech chosen;
    chosen = wanted;
    speech = &chosen;
}

void ResetSpeech() { speech = &WINDOWS_SPEECH; }

}  // namespace fake

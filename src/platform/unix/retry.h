// The backend's one rule for a system call that a signal cuts short.
//
// A call that fails with EINTR was interrupted by a signal handler before it
// did anything (or, for a read or a write, before it moved a byte), so it is
// simply made again. Handlers installed with SA_RESTART restart most calls in
// the kernel already, but not all of them (nanosleep, poll, some ioctls and
// opens of slow devices are not), and a handler installed by someone else may
// lack it. close keeps its own rule: Linux has closed the descriptor even
// when it reports EINTR, so that a second close could close a descriptor
// opened meanwhile by someone else.
#pragma once

#include <cerrno>

namespace native {

// Makes `call` (a system call that fails with -1 and errno) again for as long
// as it fails with EINTR; its last result, with errno as that call left it.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

}  // namespace native

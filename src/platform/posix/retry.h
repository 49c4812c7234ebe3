// The layer's one rule for a system call that a signal cuts short.
//
// A call that fails with EINTR was interrupted by a signal handler before it
// did anything (or, for a read or a write, before it moved a byte), so it is
// simply made again. The handlers of the layer are installed with SA_RESTART,
// which restarts most calls in the kernel already, but not all of them
// (nanosleep, poll, some ioctls and opens of slow devices are not), and a
// handler installed by someone else may lack it. Every system call of the
// layer that a signal can interrupt goes through RetryInterrupted. Two calls
// keep their own rule: close, which Linux has done even when it reports
// EINTR, so that a second close could close a descriptor opened meanwhile by
// someone else; and the wait for terminal input (keyboard.cpp), where a
// signal is a reason to look at the terminal again. A write that stores part
// of its bytes is not an interruption either: the rest is written by the
// one loop for that, WriteAllOf (io.cpp), which every write of many bytes
// goes through.
#pragma once

#include <cerrno>

namespace posix {

// Makes `call` (a system call that fails with -1 and errno) again for as long
// as it fails with EINTR; its last result, with errno as that call left it.
template <typename Call>
auto RetryInterrupted(Call call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR) return result;
    }
}

}  // namespace posix

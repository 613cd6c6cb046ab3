// Waiting until another thread of this process is blocked in a system call, for
// tests that act on a call from another thread while it blocks (close its
// socket, for instance): the Linux kernel shows the call each thread is in
// (/proc/self/task/<id>/syscall), so the test acts once the call is entered,
// not after a pause it hopes is long enough.
#pragma once

#include <chrono>
#include <initializer_list>

namespace testing_support {

// The calling thread's id, as WaitUntilBlockedIn takes it.
long ThisThreadId();

// Waits until thread `thread` of this process is inside one of the system calls
// `numbers` (SYS_recvfrom, SYS_ppoll... of <sys/syscall.h>), at most `limit`;
// false if it never was.
bool WaitUntilBlockedIn(long thread, std::initializer_list<long> numbers,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testing_support

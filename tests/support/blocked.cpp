/*
 * Polls the kernel's record of one thread's current system call, about once a millisecond, until
 * it matches or time runs out.
 */
#include "blocked.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

long ThisThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

bool WaitUntilBlockedIn(long thread, std::initializer_list<long> numbers, std::chrono::milliseconds limit) {
  const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Looks before testing the deadline, so even a zero limit gets one try.
  do {
    // The call's number and its arguments, or "running" outside any call.
    std::ifstream in(path);
    long current = -1;
    // Extracting "running" fails and stores 0, which is read's number on x86-64, so the stream
    // must be tested too.
    if (in >> current && std::find(numbers.begin(), numbers.end(), current) != numbers.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace testing_support

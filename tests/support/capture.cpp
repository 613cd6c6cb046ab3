/*
 * Appends trace lines and failed assertions under a mutex and hands out copies, so a test can
 * examine a snapshot while other threads go on writing.
 */
#include "capture.h"

namespace testing_support {

std::vector<std::string> TraceCapture::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void TraceCapture::Write(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<FailedAssertion> AssertCapture::Failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void AssertCapture::Failed(const char* file, int line, const char* expression) {
  std::lock_guard lock(mutex_);
  failures_.push_back({file, line, expression});
}

}  // namespace testing_support

// Trace and assertion capture for tests.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "layer/observers.h"
#include "win/trace.h"

namespace testing_support {

// Collects every trace line written while it lives, from any thread.
class TraceCapture final : public layer::TraceSink {
 public:
  TraceCapture() = default;
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // The lines so far.
  std::vector<std::string> Lines() const;

  void Write(std::string_view line) override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  layer::ScopedTraceSink installed_{*this};
};

struct FailedAssertion {
  std::string file;
  int line;
  std::string expression;
};

// Records failed assertions and dismisses them, so the code goes on.
class AssertCapture final : public layer::AssertHandler {
 public:
  AssertCapture() = default;
  AssertCapture(const AssertCapture&) = delete;
  AssertCapture& operator=(const AssertCapture&) = delete;

  // The failures so far.
  std::vector<FailedAssertion> Failures() const;

  void Failed(const char* file, int line, const char* expression) override;

 private:
  mutable std::mutex mutex_;
  std::vector<FailedAssertion> failures_;
  layer::ScopedAssertHandler installed_{*this};
};

}  // namespace testing_support

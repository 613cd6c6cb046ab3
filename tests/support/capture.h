// Trace and assertion capture for tests.
#pragma once

#include <string>
#include <vector>

#include "layer/observers.h"
#include "win/trace.h"

namespace testing_support {

// Collects every trace line written while it lives.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
  layer::TraceSink previous_;
};

struct FailedAssertion {
  std::string file;
  int line;
  std::string expression;
};

// Records failed assertions and dismisses them, so the code goes on.
class AssertCapture {
 public:
  AssertCapture();
  ~AssertCapture();
  AssertCapture(const AssertCapture&) = delete;
  AssertCapture& operator=(const AssertCapture&) = delete;

  const std::vector<FailedAssertion>& Failures() const { return failures_; }

 private:
  std::vector<FailedAssertion> failures_;
  layer::AssertHandler previous_;
};

}  // namespace testing_support

#include "capture.h"

namespace testing_support {

TraceCapture::TraceCapture()
    : previous_(layer::SetTraceSink([this](std::string_view line) { lines_.emplace_back(line); })) {}

TraceCapture::~TraceCapture() { layer::SetTraceSink(std::move(previous_)); }

AssertCapture::AssertCapture()
    : previous_(layer::SetAssertHandler([this](const char* file, int line, const char* expression) {
        failures_.push_back({file, line, expression});
      })) {}

AssertCapture::~AssertCapture() { layer::SetAssertHandler(std::move(previous_)); }

}  // namespace testing_support

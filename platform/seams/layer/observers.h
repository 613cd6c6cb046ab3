// Where the program's diagnostics go: the trace lines and failed assertions of
// win/trace.h. The program only writes them; the tests install observers here to
// read them, or to let a failed assertion go on. An observer may be called from
// any thread, and must stay alive while installed.
#pragma once

#include <string_view>

#include "layer/scoped.h"

namespace layer {

// Where trace lines go. With none installed they go to standard error (to the
// debugger's output on Windows). Lines are written one at a time, under the lock
// that installing takes, so a sink never sees two at once and is out of use when
// the install that replaced it returns; a sink must not trace itself.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void Write(std::string_view line) = 0;
};
// Installs a sink and returns the previous one; nullptr restores the default.
TraceSink* InstallTraceSink(TraceSink* sink);

// What a failed assertion does. With none installed: the file and line on
// standard error, then abort; a handler that returns lets the code go on
// ("dismissed").
class AssertHandler {
 public:
  virtual ~AssertHandler() = default;
  virtual void Failed(const char* file, int line, const char* expression) = 0;
};
AssertHandler* InstallAssertHandler(AssertHandler* handler);

using ScopedTraceSink = Scoped<TraceSink, InstallTraceSink>;
using ScopedAssertHandler = Scoped<AssertHandler, InstallAssertHandler>;

}  // namespace layer

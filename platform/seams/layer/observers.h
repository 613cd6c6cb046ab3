// Where the program's diagnostics go: the trace lines and failed assertions of
// win/trace.h. The program only writes them; the tests install observers here to
// read them, or to let a failed assertion go on.
#pragma once

#include <functional>
#include <string_view>

namespace layer {

// Where trace lines go. The default writes them to standard error.
using TraceSink = std::function<void(std::string_view line)>;
// Installs a sink and returns the previous one; an empty sink restores the default.
TraceSink SetTraceSink(TraceSink sink);

// What a failed assertion does. The default reports file and line on standard
// error and aborts; a handler that returns lets the code go on ("dismissed").
using AssertHandler = std::function<void(const char* file, int line, const char* expression)>;
AssertHandler SetAssertHandler(AssertHandler handler);

}  // namespace layer

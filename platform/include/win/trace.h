// Diagnostics: trace lines and debug assertions.
#pragma once

#include <functional>
#include <string_view>

// Writes one trace line, formatted as printf does, exactly as given.
void AfxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
#define TRACE(...) AfxTrace(__VA_ARGS__)

// Reports a failed assertion; the installed handler decides what happens next.
void AfxAssertFailed(const char* file, int line, const char* expression);

#ifdef NDEBUG
#define ASSERT(condition) ((void)0)
#else
#define ASSERT(condition) \
  ((condition) ? (void)0 : AfxAssertFailed(__FILE__, __LINE__, #condition))
#endif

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

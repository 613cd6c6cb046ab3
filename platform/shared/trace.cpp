#include "win/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "installed.h"
#include "layer/observers.h"
#include "win/types.h"

namespace {

// The sink is read and written under one lock, and swapped under it: once
// InstallTraceSink returns, no thread is still writing to the sink it replaced,
// which its owner may then destroy. The lock also keeps lines from different
// threads whole. (Constant-initialised, so it is there before any static
// constructor traces.)
std::mutex g_sinkMutex;
layer::TraceSink* g_sink = nullptr;
constinit layer::Slot<layer::AssertHandler> g_assertHandler;

#ifdef _WIN32
// The debugger's output, where the platform's own traces go.
void DefaultSink(std::string_view line) {
  const std::string text(line);
  OutputDebugStringA(text.c_str());
}
#else
void DefaultSink(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
#endif

}  // namespace

void AfxTrace(const char* format, ...) {
  // A trace sits between a failing call and the caller's GetLastError: it must
  // not change the value (writing to the debugger's output does on some systems).
  const DWORD lastError = GetLastError();
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
  va_end(args);

  {
    std::lock_guard lock(g_sinkMutex);
    if (g_sink != nullptr) {
      g_sink->Write(line);
    } else {
      DefaultSink(line);
    }
  }
  SetLastError(lastError);
}

void AfxAssertFailed(const char* file, int line, const char* expression) {
  if (layer::AssertHandler* handler = g_assertHandler.Get()) {
    handler->Failed(file, line, expression);
    return;
  }
  std::fprintf(stderr, "%s(%d): assertion failed: %s\n", file, line, expression);
  std::abort();
}

namespace layer {

TraceSink* InstallTraceSink(TraceSink* sink) {
  std::lock_guard lock(g_sinkMutex);
  TraceSink* const previous = g_sink;
  g_sink = sink;
  return previous;
}

AssertHandler* InstallAssertHandler(AssertHandler* handler) { return g_assertHandler.Install(handler); }

}  // namespace layer

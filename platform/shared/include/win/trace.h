// Diagnostics: trace lines and debug assertions.
#pragma once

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

/* Preloaded into the program by the tests that measure how long its window goes
 * without a repaint: appends one line "paint NS" (CLOCK_MONOTONIC, nanoseconds)
 * to the file named by VELMORA_PAINT_LOG each time GTK begins a frame of a
 * window, so that the largest gap between two repaints can be read afterwards.
 * The file is opened for appending, so a test may write lines of its own into
 * it ("mark WHAT NS") to cut it into spans. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#define VISIBLE __attribute__((visibility("default")))

typedef void* (*BeginDrawFrame)(void* window, const void* region);

VISIBLE void* gdk_window_begin_draw_frame(void* window, const void* region);

static int g_log = -2;

void* gdk_window_begin_draw_frame(void* window, const void* region) {
  BeginDrawFrame real;
  *(void**)&real = dlsym(RTLD_NEXT, "gdk_window_begin_draw_frame");
  if (g_log == -2) {
    const char* path = getenv("VELMORA_PAINT_LOG");
    g_log = path != NULL ? open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644) : -1;
  }
  if (g_log >= 0) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    const int length = snprintf(line, sizeof line, "paint %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
    if (write(g_log, line, (size_t)length) < 0) {
      /* nothing to do: the test sees the gap */
    }
  }
  return real != NULL ? real(window, region) : NULL;
}

/* Preloaded by the window benchmark into both programs it measures (velmora and
 * the minimal window), so that neither carries code of the benchmark: writes
 * "first paint" to standard error when GTK begins the first frame of a window,
 * and "first text" once the first text has been drawn (velmora's clock, the
 * minimal window's label), each once. The toolkit's libraries call these
 * through their dynamic symbols, so the preload sees every call.
 *
 * Also loaded into the shells that start the programs, which have no GTK: the
 * real functions are looked up only when called. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

#define VISIBLE __attribute__((visibility("default")))

static int g_painted = 0;
static int g_texted = 0;

typedef void* (*BeginDrawFrame)(void* window, const void* region);
typedef void (*ShowLayout)(void* cr, void* layout);

VISIBLE void* gdk_window_begin_draw_frame(void* window, const void* region);
VISIBLE void pango_cairo_show_layout(void* cr, void* layout);

void* gdk_window_begin_draw_frame(void* window, const void* region) {
  /* Through a data pointer, as POSIX has dlsym's result converted. */
  BeginDrawFrame real;
  *(void**)&real = dlsym(RTLD_NEXT, "gdk_window_begin_draw_frame");
  if (!g_painted) {
    g_painted = 1;
    fputs("first paint\n", stderr);
  }
  return real != NULL ? real(window, region) : NULL;
}

void pango_cairo_show_layout(void* cr, void* layout) {
  ShowLayout real;
  *(void**)&real = dlsym(RTLD_NEXT, "pango_cairo_show_layout");
  if (real != NULL) real(cr, layout);
  if (!g_texted) {
    g_texted = 1;
    fputs("first text\n", stderr);
  }
}

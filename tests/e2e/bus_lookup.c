/* Preloaded into the real program by the clock-right test. Once the toolkit has
 * started (gtk_parse_args, which the program calls before its first window
 * opens the display), it asks GLib for the session bus, as a bus service of the program does:
 * with no bus address set, GLib starts its launcher (dbus-launch --autolaunch,
 * found on PATH) from one of its worker threads. The test puts a stand-in first
 * on PATH that records its own capability state, so the test sees what a program
 * started from inside the window inherits.
 *
 * GLib is looked up at run time, not linked: the library is also loaded into the
 * shells that start the program, which have no GLib. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

#define VISIBLE __attribute__((visibility("default")))

enum { kSessionBus = 2 }; /* G_BUS_TYPE_SESSION */

typedef int (*ParseArgs)(int*, char***);
typedef void (*BusGet)(int, void*, void*, void*);

VISIBLE int gtk_parse_args(int* argc, char*** argv);

int gtk_parse_args(int* argc, char*** argv) {
  /* Through a data pointer, as POSIX has dlsym's result converted. */
  ParseArgs real;
  BusGet bus_get;
  *(void**)&real = dlsym(RTLD_NEXT, "gtk_parse_args");
  if (real == NULL) return 0;
  int ok = real(argc, argv);
  *(void**)&bus_get = dlsym(RTLD_DEFAULT, "g_bus_get");
  /* Asynchronous, as a service's name request is: the lookup runs on a worker
   * thread, and no answer is waited for. */
  if (ok && bus_get != NULL) bus_get(kSessionBus, NULL, NULL, NULL);
  return ok;
}

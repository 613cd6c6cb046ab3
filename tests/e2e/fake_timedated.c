/* A stand-in for systemd-timedated on a test's own system bus, for the answers
 * the real one does not give: it owns org.freedesktop.timedate1 and answers
 * SetTime(x usec, b relative, b interactive) in one of these ways:
 *
 *   lie     success, and the clock is not touched
 *   skew    someone else steps the clock +60 s first, then the relative step is
 *           added to the clock as it reads then, as timedated adds it
 *   silent  no answer, ever
 *   noisy   an error whose text holds terminal control sequences (a window
 *           title, a clear screen, colours, a carriage return) and 1 MB more
 *
 * It steps only the tests' virtual clock (vclock_step.h: refused where the
 * guard has not preloaded it); it prints "ready" once the
 * name is its own and one line per call, and ends on SIGTERM or SIGINT.
 *
 *   fake_timedated MODE
 */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "vclock_step.h"

static const char* g_mode;
static GPtrArray* g_unanswered;

static int step_clock(long long usec) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
  long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec + usec * 1000LL;
  struct timespec target = {(time_t)(ns / 1000000000LL), (long)(ns % 1000000000LL)};
  if (target.tv_nsec < 0) {
    target.tv_nsec += 1000000000L;
    target.tv_sec -= 1;
  }
  return vclock_step_to(&target);
}

static void method_call(GDBusConnection* connection, const char* sender, const char* path, const char* interface,
                        const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                        gpointer unused) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)unused;
  printf("%s %s\n", method, g_mode);
  fflush(stdout);
  if (strcmp(method, "SetTime") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(xbb)"))) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "the stand-in answers SetTime only");
    return;
  }
  gint64 usec = 0;
  gboolean relative = FALSE;
  g_variant_get(parameters, "(xbb)", &usec, &relative, NULL);
  if (strcmp(g_mode, "lie") == 0) {
    g_dbus_method_invocation_return_value(invocation, NULL);
  } else if (strcmp(g_mode, "skew") == 0) {
    if (!relative || step_clock(60000000LL) != 0 || step_clock(usec) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "could not step");
    } else {
      g_dbus_method_invocation_return_value(invocation, NULL);
    }
  } else if (strcmp(g_mode, "silent") == 0) {
    g_ptr_array_add(g_unanswered, invocation); /* kept, never answered: the caller's own bound ends its wait */
  } else {
    GString* text = g_string_new("\x1b]0;owned\x07\x1b[2J\x1b[31mred\rdone ");
    for (int i = 0; i < 1024 * 1024; ++i) g_string_append_c(text, 'x');
    g_dbus_method_invocation_return_dbus_error(invocation, "org.example.Velmora.Test.Noisy", text->str);
    g_string_free(text, TRUE);
  }
}

static const char kIntrospection[] =
    "<node><interface name='org.freedesktop.timedate1'>"
    "<method name='SetTime'><arg type='x' direction='in'/><arg type='b' direction='in'/>"
    "<arg type='b' direction='in'/></method></interface></node>";

static void acquired(GDBusConnection* connection, const char* name, gpointer unused) {
  (void)connection, (void)name, (void)unused;
  printf("ready\n");
  fflush(stdout);
}

static void lost(GDBusConnection* connection, const char* name, gpointer loop) {
  (void)connection;
  fprintf(stderr, "fake_timedated: could not own %s\n", name);
  g_main_loop_quit(loop);
}

static gboolean quit(gpointer loop) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fake_timedated lie|skew|silent|noisy\n");
    return 2;
  }
  g_mode = argv[1];
  g_unanswered = g_ptr_array_new();
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "fake_timedated: no system bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
  static const GDBusInterfaceVTable kVTable = {method_call, NULL, NULL, {0}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/timedate1", node->interfaces[0], &kVTable, NULL, NULL,
                                    NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.timedate1", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             acquired, lost, loop, NULL);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
  g_main_loop_unref(loop);
  return 0;
}

/* The synchronise command the way a script reached it before velmora-sync: start
 * the window, find it on the session bus, put the server into the address field
 * (1009), click 1000, read the two labels (1005, 1003), and end it with 1006.
 * One program does it all, with one bus connection, so the figure is the
 * window's and the bus's, not a shell's.
 *
 *   window_sync_driver VELMORA ADDRESS
 *       exit 0 when the window synchronised (both labels written) and ended with 0 */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "spawn_quiet.h"

static const char kPath[] = "/org/tarvesk/Velmora/MainWindow";
static const char kInterface[] = "org.tarvesk.Velmora.Window1";

static GVariant *Call(GDBusConnection *bus, const char *dest, const char *method, GVariant *args) {
  GError *error = NULL;
  GVariant *reply = g_dbus_connection_call_sync(bus, dest, kPath, kInterface, method, args, NULL,
                                                G_DBUS_CALL_FLAGS_NONE, 30000, NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "window_sync_driver: %s: %s\n", method, error->message);
    exit(1);
  }
  return reply;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fputs("usage: window_sync_driver VELMORA ADDRESS\n", stderr);
    return 2;
  }
  GError *error = NULL;
  const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
  GDBusConnection *bus = address == NULL ? NULL
      : g_dbus_connection_new_for_address_sync(
            address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
            NULL, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "window_sync_driver: no session bus: %s\n", error ? error->message : "DBUS_SESSION_BUS_ADDRESS");
    return 1;
  }
  char *window_argv[] = {argv[1], NULL};
  const pid_t pid = SpawnQuiet(window_argv);
  char name[64];
  snprintf(name, sizeof name, "org.tarvesk.Velmora.instance%d", (int)pid);
  /* The window's name, asked every half millisecond for at most 20 s. */
  for (int tries = 0;; ++tries) {
    GVariant *owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, NULL, NULL);
    gboolean has = FALSE;
    if (owner != NULL) {
      g_variant_get(owner, "(b)", &has);
      g_variant_unref(owner);
    }
    if (has) break;
    if (tries > 40000 || waitpid(pid, NULL, WNOHANG) == pid) {
      fputs("window_sync_driver: the window did not appear on the bus\n", stderr);
      return 1;
    }
    usleep(500);
  }
  g_variant_unref(Call(bus, name, "SetControlText", g_variant_new("(is)", 1009, argv[2])));
  g_variant_unref(Call(bus, name, "ClickButton", g_variant_new("(i)", 1000)));
  int written = 0;
  for (int id = 1005; id >= 1003; id -= 2) {
    GVariant *text = Call(bus, name, "GetControlText", g_variant_new("(i)", id));
    const char *value = NULL;
    g_variant_get(text, "(&s)", &value);
    written += value != NULL && value[0] != '\0';
    g_variant_unref(text);
  }
  g_variant_unref(Call(bus, name, "ClickButton", g_variant_new("(i)", 1006)));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  return written == 2 ? 0 : 1;
}

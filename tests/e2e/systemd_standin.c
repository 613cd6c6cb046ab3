/* A stand-in for the service manager on a test's own system bus: it owns
 * org.freedesktop.systemd1 and answers the properties of every unit object
 * (org.freedesktop.DBus.Properties.GetAll and Get) as the manager does for a
 * unit that is loaded, enabled and running. So timedated, told of an NTP unit,
 * finds the machine's time service in charge. Any other call gets an error.
 *
 *   systemd_standin      prints "ready" once the name is its own, one line per
 *                        call it answers, and ends on SIGTERM or SIGINT
 */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>
#include <string.h>

static const char kUnitPrefix[] = "/org/freedesktop/systemd1/unit/";

static GVariant* unit_property(const char* name) {
  if (strcmp(name, "LoadState") == 0) return g_variant_new_string("loaded");
  if (strcmp(name, "ActiveState") == 0) return g_variant_new_string("active");
  if (strcmp(name, "SubState") == 0) return g_variant_new_string("running");
  if (strcmp(name, "UnitFileState") == 0) return g_variant_new_string("enabled");
  return NULL;
}

static GVariant* all_properties(void) {
  static const char* const kNames[] = {"LoadState", "ActiveState", "SubState", "UnitFileState"};
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (size_t i = 0; i < G_N_ELEMENTS(kNames); ++i) {
    g_variant_builder_add(&builder, "{sv}", kNames[i], unit_property(kNames[i]));
  }
  return g_variant_new("(a{sv})", &builder);
}

/* Runs on GDBus's own thread for every message that arrives; answers the calls
 * meant for this name and lets everything else through. */
static GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming,
                            gpointer unused) {
  (void)unused;
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  const char* path = g_dbus_message_get_path(message);
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  GDBusMessage* reply = NULL;
  if (path != NULL && interface != NULL && member != NULL &&
      strncmp(path, kUnitPrefix, sizeof kUnitPrefix - 1) == 0 &&
      strcmp(interface, "org.freedesktop.DBus.Properties") == 0) {
    GVariant* body = g_dbus_message_get_body(message);
    if (strcmp(member, "GetAll") == 0) {
      reply = g_dbus_message_new_method_reply(message);
      g_dbus_message_set_body(reply, all_properties());
    } else if (strcmp(member, "Get") == 0 && body != NULL &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) {
      const char* name = NULL;
      g_variant_get(body, "(&s&s)", NULL, &name);
      GVariant* value = unit_property(name);
      if (value != NULL) {
        reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(v)", value));
      }
    }
  }
  if (reply == NULL) {
    reply = g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.UnknownMethod",
                                            "the stand-in answers only unit properties");
  }
  printf("%s %s.%s\n", path != NULL ? path : "-", interface != NULL ? interface : "-",
         member != NULL ? member : "-");
  fflush(stdout);
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, NULL, NULL);
  g_object_unref(reply);
  g_object_unref(message);
  return NULL;
}

static void acquired(GDBusConnection* connection, const char* name, gpointer unused) {
  (void)connection;
  (void)name;
  (void)unused;
  printf("ready\n");
  fflush(stdout);
}

static void lost(GDBusConnection* connection, const char* name, gpointer loop) {
  (void)connection;
  fprintf(stderr, "systemd_standin: could not own %s\n", name);
  g_main_loop_quit(loop);
}

static gboolean quit(gpointer loop) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

int main(void) {
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, NULL, &error);
  if (bus == NULL) {
    fprintf(stderr, "systemd_standin: no system bus: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  g_dbus_connection_add_filter(bus, filter, NULL, NULL);
  guint owner = g_bus_own_name_on_connection(bus, "org.freedesktop.systemd1", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                             acquired, lost, loop, NULL);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_object_unref(bus);
  g_main_loop_unref(loop);
  return 0;
}

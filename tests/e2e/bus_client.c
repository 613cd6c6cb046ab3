/* A program that drives the window over the session bus (DBUS_SESSION_BUS_ADDRESS)
 * in the ways gdbus cannot: many calls without waiting for their replies, texts
 * longer than a command line holds, and a bus name taken before the window asks.
 *
 *   bus_client clicks DEST ID COUNT [leave]
 *       sends COUNT ClickButton(ID) at once; with "leave" it then leaves the bus
 *       without waiting for a reply, otherwise it prints "reply K: ok" or
 *       "reply K: ERROR_NAME" for each as it comes and exits 0 when all came
 *   bus_client set DEST ID BYTES [COUNT]
 *       SetControlText(ID, BYTES letters) COUNT times (default 1), one after the
 *       other; prints "ok" or the error's name and message for each
 *   bus_client gets DEST ID COUNT
 *       sends COUNT GetControlText(ID) at once, prints "replies N" after the first
 *       reply and after every thousandth, and goes on reading until it is ended
 *   bus_client get DEST ID TIMEOUT_MS [AFTER_MS]
 *       connects, waits AFTER_MS (default 0), then GetControlText(ID) with that
 *       timeout; prints the text or the error, then "after N ms" (the call's time)
 *   bus_client flood DEST clicks|texts|both COUNT SECONDS
 *       sends calls as fast as the connection takes them (clicks: ClickButton(1000);
 *       texts: SetControlText(1005, 4096 letters); both: one of each in turn)
 *       until COUNT are sent (0: no count) or SECONDS have passed (0: no time),
 *       reading replies meanwhile, with at most 50000 calls unanswered; prints "sent N in S s" when done sending, then
 *       waits for every reply (at most 120 s more) and prints one line per reply
 *       kind, "ok N" or "ERROR_NAME N"; a caller that floods and then waits
 *   bus_client own NAME
 *       asks for NAME (no queueing); prints "owner UNIQUE_NAME" and "ready" once it
 *       has it, then holds it until its standard input closes
 *
 * Exit status 0, or 1 when the bus or a call failed (the error on stderr). */
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kPath[] = "/org/tarvesk/Velmora/MainWindow";
static const char kInterface[] = "org.tarvesk.Velmora.Window1";

static GDBusConnection *Connect(void) {
  const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == NULL) {
    fputs("bus_client: DBUS_SESSION_BUS_ADDRESS is not set\n", stderr);
    exit(1);
  }
  GError *error = NULL;
  GDBusConnection *connection = g_dbus_connection_new_for_address_sync(
      address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
      NULL, NULL, &error);
  if (connection == NULL) {
    fprintf(stderr, "bus_client: %s\n", error->message);
    exit(1);
  }
  return connection;
}

static void PrintError(GError *error) {
  gchar *name = g_dbus_error_get_remote_error(error);
  g_dbus_error_strip_remote_error(error);
  printf("%s: %s\n", name != NULL ? name : "error", error->message);
  g_free(name);
}

/* Prints "ok" for a reply, or the error's name and text; frees both. */
static int PrintOutcome(GVariant *value, GError *error) {
  if (value != NULL) {
    puts("ok");
    g_variant_unref(value);
  } else {
    PrintError(error);
    g_error_free(error);
  }
  fflush(stdout);
  return value != NULL;
}

typedef struct {
  int replies;
  int expected;
  GMainLoop *loop;
} Counter;

static void OnClickReply(GObject *source, GAsyncResult *result, gpointer data) {
  Counter *counter = data;
  GError *error = NULL;
  GVariant *value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  ++counter->replies;
  printf("reply %d: ", counter->replies);
  PrintOutcome(value, error);
  if (counter->replies == counter->expected) g_main_loop_quit(counter->loop);
}

static int Clicks(GDBusConnection *connection, const char *dest, int id, int count, int leave) {
  Counter counter = {0, count, g_main_loop_new(NULL, FALSE)};
  for (int i = 0; i < count; ++i) {
    if (leave) {
      /* A call that asks for a reply, as any caller's does; the caller just
       * does not stay for it. */
      GDBusMessage *message = g_dbus_message_new_method_call(dest, kPath, kInterface, "ClickButton");
      g_dbus_message_set_body(message, g_variant_new("(i)", id));
      GError *error = NULL;
      if (!g_dbus_connection_send_message(connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, NULL, &error)) {
        fprintf(stderr, "bus_client: %s\n", error->message);
        return 1;
      }
      g_object_unref(message);
    } else {
      g_dbus_connection_call(connection, dest, kPath, kInterface, "ClickButton", g_variant_new("(i)", id), NULL,
                             G_DBUS_CALL_FLAGS_NONE, 120000, NULL, OnClickReply, &counter);
    }
  }
  if (leave) {
    g_dbus_connection_flush_sync(connection, NULL, NULL);
    puts("sent");
    return 0;  /* the connection ends with the process */
  }
  g_main_loop_run(counter.loop);
  return 0;
}

static int Set(GDBusConnection *connection, const char *dest, int id, long bytes, int count) {
  gchar *text = g_malloc((gsize)bytes + 1);
  memset(text, 'x', (size_t)bytes);
  text[bytes] = '\0';
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    GError *error = NULL;
    GVariant *value = g_dbus_connection_call_sync(connection, dest, kPath, kInterface, "SetControlText",
                                                  g_variant_new("(is)", id, text), NULL, G_DBUS_CALL_FLAGS_NONE,
                                                  120000, NULL, &error);
    if (!PrintOutcome(value, error)) failed = 1;
  }
  g_free(text);
  return failed;
}

static void OnGetReply(GObject *source, GAsyncResult *result, gpointer data) {
  Counter *counter = data;
  GVariant *value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, NULL);
  if (value != NULL) g_variant_unref(value);
  ++counter->replies;
  if (counter->replies == 1 || counter->replies % 1000 == 0) {
    printf("replies %d\n", counter->replies);
    fflush(stdout);
  }
}

static int Gets(GDBusConnection *connection, const char *dest, int id, int count) {
  Counter counter = {0, count, g_main_loop_new(NULL, FALSE)};
  for (int i = 0; i < count; ++i) {
    g_dbus_connection_call(connection, dest, kPath, kInterface, "GetControlText", g_variant_new("(i)", id), NULL,
                           G_DBUS_CALL_FLAGS_NONE, G_MAXINT, NULL, OnGetReply, &counter);
  }
  g_main_loop_run(counter.loop);  /* until it is ended */
  return 0;
}

static int Get(GDBusConnection *connection, const char *dest, int id, int timeoutMs, int afterMs) {
  g_usleep((gulong)afterMs * 1000);
  const gint64 start = g_get_monotonic_time();
  GError *error = NULL;
  GVariant *value = g_dbus_connection_call_sync(connection, dest, kPath, kInterface, "GetControlText",
                                                g_variant_new("(i)", id), G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, timeoutMs, NULL, &error);
  const gint64 took = (g_get_monotonic_time() - start) / 1000;
  if (value != NULL) {
    const char *text = NULL;
    g_variant_get(value, "(&s)", &text);
    printf("text %s\n", text);
    g_variant_unref(value);
  } else {
    PrintError(error);
    g_error_free(error);
  }
  printf("after %lld ms\n", (long long)took);
  return value != NULL ? 0 : 1;
}

typedef struct {
  int sent;
  int replies;
  GHashTable *kinds; /* reply kind -> count */
} Flood;

static void OnFloodReply(GObject *source, GAsyncResult *result, gpointer data) {
  Flood *flood = data;
  GError *error = NULL;
  GVariant *value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  gchar *kind = NULL;
  if (value != NULL) {
    kind = g_strdup("ok");
    g_variant_unref(value);
  } else {
    kind = g_dbus_error_get_remote_error(error);
    if (kind == NULL) kind = g_strdup(error->message);
    g_error_free(error);
  }
  gpointer count = g_hash_table_lookup(flood->kinds, kind);
  g_hash_table_insert(flood->kinds, kind, GINT_TO_POINTER(GPOINTER_TO_INT(count) + 1));
  ++flood->replies;
}

enum { kMaxOutstanding = 50000 };

static int FloodCalls(GDBusConnection *connection, const char *dest, const char *what, int count, int seconds) {
  const int clicks = strcmp(what, "clicks") == 0 || strcmp(what, "both") == 0;
  const int texts = strcmp(what, "texts") == 0 || strcmp(what, "both") == 0;
  if (!clicks && !texts) return 2;
  gchar text[4097];
  memset(text, 'x', 4096);
  text[4096] = '\0';
  Flood flood = {0, 0, g_hash_table_new_full(g_str_hash, g_str_equal, g_free, NULL)};
  const gint64 start = g_get_monotonic_time();
  const gint64 end = start + (gint64)seconds * G_USEC_PER_SEC;
  while ((count == 0 || flood.sent < count) && (seconds == 0 || g_get_monotonic_time() < end)) {
    const int click = clicks && (!texts || flood.sent % 2 == 0);
    g_dbus_connection_call(connection, dest, kPath, kInterface, click ? "ClickButton" : "SetControlText",
                           click ? g_variant_new("(i)", 1000) : g_variant_new("(is)", 1005, text), NULL,
                           G_DBUS_CALL_FLAGS_NONE, G_MAXINT, NULL, OnFloodReply, &flood);
    ++flood.sent;
    /* The replies that came meanwhile, now and then; and no more than
     * kMaxOutstanding calls without a reply, so that the calls the bus daemon
     * has not delivered yet, and this process's record of them, stay within a
     * few hundred megabytes (the daemon would queue a gigabyte for the window). */
    if (flood.sent % 4096 == 0) {
      while (g_main_context_iteration(NULL, FALSE)) {
      }
      const gint64 wait = g_get_monotonic_time() + G_USEC_PER_SEC;
      while (flood.sent - flood.replies > kMaxOutstanding && (seconds == 0 || g_get_monotonic_time() < end) &&
             g_get_monotonic_time() < wait) {
        g_main_context_iteration(NULL, TRUE);
      }
    }
  }
  printf("sent %d in %.1f s\n", flood.sent, (double)(g_get_monotonic_time() - start) / G_USEC_PER_SEC);
  fflush(stdout);
  const gint64 deadline = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
  while (flood.replies < flood.sent && g_get_monotonic_time() < deadline) g_main_context_iteration(NULL, TRUE);
  GHashTableIter iter;
  gpointer key = NULL;
  gpointer value = NULL;
  g_hash_table_iter_init(&iter, flood.kinds);
  while (g_hash_table_iter_next(&iter, &key, &value)) printf("%s %d\n", (const char *)key, GPOINTER_TO_INT(value));
  if (flood.replies < flood.sent) printf("missing %d\n", flood.sent - flood.replies);
  fflush(stdout);
  return flood.replies == flood.sent ? 0 : 1;
}

static int Own(GDBusConnection *connection, const char *name) {
  GError *error = NULL;
  GVariant *reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name, 4u /* DO_NOT_QUEUE */),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, NULL, &error);
  if (reply == NULL) {
    fprintf(stderr, "bus_client: RequestName: %s\n", error->message);
    return 1;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result != 1) {
    fprintf(stderr, "bus_client: %s is not ours (RequestName answered %u)\n", name, result);
    return 1;
  }
  printf("owner %s\nready\n", g_dbus_connection_get_unique_name(connection));
  fflush(stdout);
  char buffer[64];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  return 0;
}

int main(int argc, char **argv) {
  const char *mode = argc > 1 ? argv[1] : "";
  if (strcmp(mode, "clicks") == 0 && (argc == 5 || argc == 6)) {
    return Clicks(Connect(), argv[2], atoi(argv[3]), atoi(argv[4]), argc == 6 && strcmp(argv[5], "leave") == 0);
  }
  if (strcmp(mode, "set") == 0 && (argc == 5 || argc == 6)) {
    return Set(Connect(), argv[2], atoi(argv[3]), atol(argv[4]), argc == 6 ? atoi(argv[5]) : 1);
  }
  if (strcmp(mode, "gets") == 0 && argc == 5) return Gets(Connect(), argv[2], atoi(argv[3]), atoi(argv[4]));
  if (strcmp(mode, "get") == 0 && (argc == 5 || argc == 6)) {
    return Get(Connect(), argv[2], atoi(argv[3]), atoi(argv[4]), argc == 6 ? atoi(argv[5]) : 0);
  }
  if (strcmp(mode, "flood") == 0 && argc == 6) {
    return FloodCalls(Connect(), argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
  }
  if (strcmp(mode, "own") == 0 && argc == 3) return Own(Connect(), argv[2]);
  fputs("usage: bus_client clicks DEST ID COUNT [leave] | set DEST ID BYTES [COUNT] | gets DEST ID COUNT | get DEST ID TIMEOUT_MS [AFTER_MS] | flood DEST clicks|texts|both COUNT SECONDS | own NAME\n",
        stderr);
  return 2;
}

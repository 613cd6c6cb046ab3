// Who the window's callers are (see callers.h).
#include "callers.h"

#include <cstring>
#include <utility>

namespace afx::bus {
namespace {

constexpr char kBusDaemon[] = "org.freedesktop.DBus";
constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
constexpr char kNameHasNoOwner[] = "org.freedesktop.DBus.Error.NameHasNoOwner";
// Callers remembered at most; past it those with no call waiting are forgotten.
constexpr std::size_t kCallerLimit = 256;

using Verdict = RequestQueue::Judgement::Verdict;

struct Question {
  Callers* callers;
  std::string sender;
};

extern "C" {

void OnNameOwnerChanged(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  g_variant_get(parameters, "(&s&s&s)", &name, &oldOwner, &newOwner);
  if (newOwner[0] == '\0') static_cast<Callers*>(data)->Left(connection, name);
}

void OnCallerUser(GObject* source, GAsyncResult* result, gpointer data) {
  auto* question = static_cast<Question*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  question->callers->Answered(G_DBUS_CONNECTION(source), question->sender, reply, error);
  if (reply != nullptr) g_variant_unref(reply);
  if (error != nullptr) g_error_free(error);
  delete question;
}

}  // extern "C"

}  // namespace

void Callers::Detach() {
  for (auto& [sender, caller] : callers_) {
    if (caller.watch != 0) g_dbus_connection_signal_unsubscribe(connection_, caller.watch);
  }
  callers_.clear();
  connection_ = nullptr;
}

void Callers::Left(GDBusConnection* from, const std::string& sender) {
  if (from != connection_) return;
  auto found = callers_.find(sender);
  if (found == callers_.end() || found->second.left) return;
  found->second.left = true;
  g_dbus_connection_signal_unsubscribe(connection_, found->second.watch);
  found->second.watch = 0;
}

void Callers::Answered(GDBusConnection* from, const std::string& sender, GVariant* reply, GError* error) {
  if (from != connection_) return;  // a connection left since
  auto found = callers_.find(sender);
  if (found == callers_.end()) return;
  Caller& caller = found->second;
  caller.asking = false;
  if (reply != nullptr) {
    guint32 uid = 0;
    g_variant_get(reply, "(u)", &uid);
    caller.uid = static_cast<uid_t>(uid);
    caller.known = true;
  } else {
    gchar* name = g_dbus_error_get_remote_error(error);
    if (name != nullptr && std::strcmp(name, kNameHasNoOwner) == 0) {
      caller.left = true;
    } else {
      caller.refused = true;
    }
    g_free(name);
  }
  answered_();
}

// Forgets the callers no waiting call comes from (the bus would answer again).
void Callers::ForgetIdle() {
  for (auto it = callers_.begin(); it != callers_.end();) {
    if (it->second.asking || waiting_(it->first)) {
      ++it;
      continue;
    }
    if (it->second.watch != 0) g_dbus_connection_signal_unsubscribe(connection_, it->second.watch);
    it = callers_.erase(it);
  }
}

// The record of a sender, made (and its leaving watched) on its first call. The
// watch is in place before anything is asked about the sender, so a sender that
// leaves later is seen to leave, and one that left before is unknown to the bus.
Callers::Caller& Callers::Of(const std::string& sender) {
  auto found = callers_.find(sender);
  if (found != callers_.end()) return found->second;
  if (callers_.size() >= kCallerLimit) ForgetIdle();
  Caller& caller = callers_[sender];
  caller.watch = g_dbus_connection_signal_subscribe(connection_, kBusDaemon, kBusDaemon, "NameOwnerChanged",
                                                    kBusDaemonPath, sender.c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
                                                    OnNameOwnerChanged, this, nullptr);
  return caller;
}

// The caller's user as the bus daemon knows it from the socket's credentials.
void Callers::Ask(const std::string& sender, Caller& caller) {
  caller.asking = true;
  g_dbus_connection_call(connection_, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetConnectionUnixUser",
                         g_variant_new("(s)", sender.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
                         nullptr, OnCallerUser, new Question{this, sender});
}

RequestQueue::Judgement Callers::Judge(const std::string& sender) {
  Caller& caller = Of(sender);
  if (caller.left) return {Verdict::kLeft, {}};
  if (caller.refused) return {Verdict::kNoAnswer, {}};
  if (!caller.known) {
    if (!caller.asking) Ask(sender, caller);
    return {Verdict::kAsking, {}};
  }
  if (caller.uid != owner_) {
    return {Verdict::kRefused, "only user " + std::to_string(owner_) + " may use this window's controls, not user " +
                                   std::to_string(caller.uid)};
  }
  return {Verdict::kAllowed, {}};
}

void Callers::AskAgain(const std::string& sender) { Of(sender).refused = false; }

}  // namespace afx::bus

// Who the window's callers are: what the bus daemon says of each sender (a
// unique name) that calls the window, asked without waiting, and whether it is
// still on the bus. Part of the bus side (window_bus.cpp); runs on the window's
// thread.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "request_queue.h"

namespace afx::bus {

class Callers {
 public:
  // owner: the user a caller must run as. answered: runs when the bus has said
  // something about a caller (the calls waiting for it can be served now).
  // waiting: whether a call of that sender waits (its record is kept).
  Callers(uid_t owner, std::function<void()> answered, std::function<bool(const std::string&)> waiting)
      : owner_(owner), answered_(std::move(answered)), waiting_(std::move(waiting)) {}

  // The connection to ask on, from now; Detach ends every watch and forgets
  // every record (a new connection meets its callers anew).
  void Attach(GDBusConnection* connection) { connection_ = connection; }
  void Detach();

  // The verdict on a sender's calls now; asks the bus who it is when nobody has.
  RequestQueue::Judgement Judge(const std::string& sender);
  // The bus gave no answer about the sender: its next call asks again.
  void AskAgain(const std::string& sender);

  // The bus's word, on its callbacks.
  void Left(GDBusConnection* from, const std::string& sender);
  void Answered(GDBusConnection* from, const std::string& sender, GVariant* reply, GError* error);

 private:
  // What the bus said of a sender. Unique names are never reused while a bus
  // runs, and a connection's user is fixed when it connects: what the bus said
  // holds as long as the sender is on the bus.
  struct Caller {
    bool known = false;    // uid holds the bus's answer
    bool asking = false;   // the question is out
    bool refused = false;  // the bus gave no answer: its waiting calls are refused
    bool left = false;     // the sender has left the bus
    uid_t uid = 0;
    guint watch = 0;       // the subscription to its leaving
  };

  Caller& Of(const std::string& sender);
  void ForgetIdle();
  void Ask(const std::string& sender, Caller& caller);

  const uid_t owner_;
  std::function<void()> answered_;
  std::function<bool(const std::string&)> waiting_;
  GDBusConnection* connection_ = nullptr;
  std::unordered_map<std::string, Caller> callers_;
};

}  // namespace afx::bus

// What the bus side of the main window keeps (window_bus.cpp). Not part of its
// interface (window_bus.h): the bus side's own state, in a header of its own so
// that its tests can set the user the window serves without the program carrying
// a setter for it.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "window_bus.h"

namespace afx::bus::detail {

enum class State {
  kIdle,         // no window offered now
  kConnecting,   // waiting for the bus, or for the name
  kReachable,    // the object is registered (and the name asked for)
  kUnreachable,  // no session bus, or it failed; said once on standard error
};

// One caller's call, waiting for its turn. The invocation is answered exactly
// once (which frees it).
struct Call {
  GDBusMethodInvocation* invocation = nullptr;
  std::string sender;
};

// One thing to do to the window. A click holds every call it stands for.
struct Request {
  enum class Kind { kSetText, kGetText, kClick };
  Kind kind = Kind::kGetText;
  int id = 0;
  std::string text;  // kSetText
  std::vector<Call> calls;
};

// What the bus said of a sender (a unique name). Unique names are never reused
// while a bus runs, and a connection's user is fixed when it connects: what the
// bus said holds as long as the sender is on the bus.
struct Caller {
  bool known = false;      // uid holds the bus's answer
  bool asking = false;     // the question is out
  bool refused = false;    // the bus gave no answer: its waiting calls are refused
  bool left = false;       // the sender has left the bus
  uid_t uid = 0;
  guint watch = 0;         // the subscription to its leaving
};

struct Service {
  State state = State::kIdle;
  GMainContext* context = nullptr;  // the user-interface thread's, at Publish
  GDBusConnection* connection = nullptr;
  gulong closedHandler = 0;
  GDBusNodeInfo* introspection = nullptr;
  HWND dialog = nullptr;  // the window offered, or about to be once connected
  guint registration = 0;
  bool nameAsked = false;
  // The user a caller must run as: this process's effective user.
  uid_t owner = geteuid();
  std::string name = kBusNamePrefix + std::to_string(getpid());
  std::deque<Request> queue;
  std::unordered_map<std::string, Caller> callers;
  GSource* drain = nullptr;  // the pending turn of the queue, if one is scheduled
  // The button whose click has just run, until the calls that came in while it
  // ran have been taken in (they are that click too); 0 for none.
  int justClicked = 0;
  // The flushes at a window's end complete in a context of their own, kept for
  // the process: one the daemon never took can still complete there later.
  GMainContext* flushContext = nullptr;
  unsigned flushes = 0;  // the last flush asked for
  unsigned flushed = 0;  // the last one done (they complete in order)
};

Service& TheService();

}  // namespace afx::bus::detail

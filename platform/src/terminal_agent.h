// polkit's text authentication agent, for a console program whose user may be
// asked for a password on the terminal.
#pragma once

#include <sys/types.h>

namespace layer {

// pkttyagent, registered for this process, from Start until the object ends,
// as timedatectl runs it: only when standard input is a terminal and the
// process is not root, and as a fallback (a graphical agent of the session, when
// one runs, asks instead). Start returns once the agent has registered, or has
// given up, or after a bound of 10 s; the request that follows may then ask on
// the terminal. The agent inherits no right (the start lowered it) and ends with
// this process.
class TerminalAgent {
 public:
  TerminalAgent() = default;
  ~TerminalAgent();
  TerminalAgent(const TerminalAgent&) = delete;
  TerminalAgent& operator=(const TerminalAgent&) = delete;

  void Start();

 private:
  pid_t pid_ = -1;
};

// Whether standard input is a terminal: where a text agent can ask.
bool StandardInputIsTerminal();

}  // namespace layer

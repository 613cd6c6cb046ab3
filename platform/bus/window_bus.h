// The main window's controls on the D-Bus session bus: what window messages from
// another program of the same user do on the platform (set a control's text, read
// it, click a button), offered on Linux through GDBus.
//
// While a main window (a dialog without owner) runs its modal loop, the process
// owns the bus name
//     org.tarvesk.Velmora.instance<PID>          (PID: the process id, decimal)
// and serves at
//     /org/tarvesk/Velmora/MainWindow
// the interface org.tarvesk.Velmora.Window1:
//     SetControlText(i id, s text)   WM_SETTEXT to the control (the address field
//                                    1009 keeps its own rule: one to four dotted
//                                    numbers, anything else leaves it blank)
//     GetControlText(i id) -> s      the control's text, as WM_GETTEXT reads it
//     ClickButton(i id)              BM_CLICK: BN_CLICKED to the window, through
//                                    its message map, as a click or Enter does
// Errors (nothing changes when a call fails):
//     org.tarvesk.Velmora.Error.UnknownControl   no control with that id
//     org.tarvesk.Velmora.Error.NotAButton       ClickButton on another control
//     org.tarvesk.Velmora.Error.Disabled         ClickButton on a disabled button,
//                                                or while the window is disabled
//                                                (its About box is open)
//     org.tarvesk.Velmora.Error.TextTooLong      SetControlText with a text longer
//                                                than kMaxTextBytes
//     org.tarvesk.Velmora.Error.Busy             the caller already has
//                                                kMaxWaitingPerCaller calls waiting,
//                                                or all callers kMaxWaiting
//                                                (request_queue.h); refused at once
//     org.freedesktop.DBus.Error.AccessDenied    the caller runs as another user
//
// One name per process, so several windows run side by side, each reachable, and
// none waits for another. A process of the same user that holds the name first
// gets the calls meant for it: the window says so on standard error, naming that
// connection, and stays reachable at its own unique name. A caller that needs to
// know it reaches the window asks the bus for the name owner's process
// (GetConnectionUnixProcessID) and compares it with the window's.
//
// Calls are served on the user-interface thread, from its main loop, between the
// window's other messages and in the order they came: a call that arrives while
// a handler runs (a synchronisation) waits until it has returned. They are taken
// off the connection as they arrive, on GDBus's own thread, where a call over a
// bound is refused at once; the window's thread serves them in turns of a few
// milliseconds, behind its input, its timers and its painting, so no flood of
// calls keeps the clock from being drawn or Escape from ending the window. The caller's
// user is asked of the bus without waiting for the answer on that thread; the
// call is served once it is in. Nothing is run for a caller that has left the
// bus by the time its call's turn comes. A click on a button while a click on the
// same button is waiting or has just run (it came in while that one ran) is the
// same click: every such caller gets that click's reply, and the button's
// handler runs once.
//
// The bus is the one named by DBUS_SESSION_BUS_ADDRESS, and only its local-socket
// ("unix:") entries. Without one the window runs as before and one line on
// standard error says its controls are not reachable; no bus is ever launched.
// Connecting does not hold up the window's start: it completes on the main loop,
// whenever the daemon answers; one that has not within kConnectWaitMs is said
// once on standard error. Nothing here ever waits on the bus daemon: a daemon
// that has stopped answering leaves the window running, and its end prompt (see
// Withdraw).
//
// Everything here runs on the thread whose thread-default main context was current
// at Publish (the user-interface thread), but for the taking in of calls.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

#include "afx/backend.h"
#include "bus_address.h"
#include "request_queue.h"

namespace afx::bus {

inline constexpr char kBusNamePrefix[] = "org.tarvesk.Velmora.instance";
inline constexpr char kObjectPath[] = "/org/tarvesk/Velmora/MainWindow";
inline constexpr char kInterface[] = "org.tarvesk.Velmora.Window1";
inline constexpr char kErrorUnknownControl[] = "org.tarvesk.Velmora.Error.UnknownControl";
inline constexpr char kErrorNotAButton[] = "org.tarvesk.Velmora.Error.NotAButton";
inline constexpr char kErrorDisabled[] = "org.tarvesk.Velmora.Error.Disabled";
inline constexpr char kErrorTextTooLong[] = "org.tarvesk.Velmora.Error.TextTooLong";
// The longest text SetControlText takes, in bytes of UTF-8: far beyond any label
// or address the window shows, and small enough that no caller can make the
// window hold or draw a text of any size that matters.
inline constexpr unsigned kMaxTextBytes = 4096;
// How long connecting may take before the window says it is not reachable yet.
inline constexpr unsigned kConnectWaitMs = 5000;

// The bus side of the main window. Made once for the process and never
// destroyed: the bus's answers may still come in while the process ends.
class WindowBus {
 public:
  struct Options {
    uid_t owner = ::geteuid();  // the user a caller must run as
    std::size_t maxWaitingPerCaller = kMaxWaitingPerCaller;
    std::size_t maxWaiting = kMaxWaiting;
  };
  static WindowBus& Open(const Options& options);
  static WindowBus& Open() { return Open(Options{}); }

  // Offers the dialog's controls on the bus (connecting first).
  // A second dialog while one is offered is not offered.
  void Publish(HWND dialog);
  // Takes the dialog's object and name off the bus and leaves the bus. The
  // calls still waiting are refused; the replies already given (the one to a
  // click that ended the window) are sent if the daemon takes them within a
  // quarter of a second; it is never waited for longer.
  void Withdraw(HWND dialog);

  // The name this process owns (or asks for) on the bus.
  const char* Name() const;
  // This side's own unique name on the bus, while connected; null otherwise.
  const char* UniqueName() const;
  // The calls taken in and not answered yet.
  std::size_t Waiting() const;

  struct Service;

 private:
  explicit WindowBus(Service* service) : service_(service) {}
  Service* service_;
};

// The rule of the program's windows on the bus: the main window (a dialog
// without owner) is offered while its modal loop runs, and withdrawn once it is
// off the screen. The program's main installs it (afx::SetModalLoopObserver).
class MainWindowOffer : public ModalLoopObserver {
 public:
  explicit MainWindowOffer(WindowBus& bus) : bus_(bus) {}
  void Entered(HWND dialog) override {
    if (dialog->owner == nullptr) bus_.Publish(dialog);
  }
  void Left(HWND dialog) override { bus_.Withdraw(dialog); }

 private:
  WindowBus& bus_;
};

}  // namespace afx::bus

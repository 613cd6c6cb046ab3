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
//     org.freedesktop.DBus.Error.AccessDenied    the caller runs as another user
//
// One name per process, so several windows run side by side, each reachable, and
// none waits for another. Calls are served on the user-interface thread, from its
// main loop, between the window's other messages: a call that arrives while a
// handler runs (a synchronisation) waits until it has returned.
//
// The bus is the one named by DBUS_SESSION_BUS_ADDRESS, and only its local-socket
// ("unix:") entries. Without one the window runs as before and one line on
// standard error says its controls are not reachable; no bus is ever launched.
// Connecting does not hold up the window's start: it completes on the main loop.
//
// Everything here runs on the thread whose thread-default main context was current
// at the first Publish (the user-interface thread).
#pragma once

#include "afx/backend.h"

namespace afx::bus {

inline constexpr char kBusNamePrefix[] = "org.tarvesk.Velmora.instance";
inline constexpr char kObjectPath[] = "/org/tarvesk/Velmora/MainWindow";
inline constexpr char kInterface[] = "org.tarvesk.Velmora.Window1";
inline constexpr char kErrorUnknownControl[] = "org.tarvesk.Velmora.Error.UnknownControl";
inline constexpr char kErrorNotAButton[] = "org.tarvesk.Velmora.Error.NotAButton";
inline constexpr char kErrorDisabled[] = "org.tarvesk.Velmora.Error.Disabled";

// Keeps every part of this process from starting a session bus. Called once,
// before the toolkit starts, while the process has one thread: GTK's
// accessibility bridge asks libdbus for the session bus, and libdbus runs
// `dbus-launch --autolaunch` when DBUS_SESSION_BUS_ADDRESS is unset or names
// "autolaunch:". With local-socket entries in the address, the address is
// narrowed to them, which is all this process may use anyway; without any, the
// bridge is turned off (NO_AT_BRIDGE=1), since it has no bus to talk to, unless
// AT_SPI_BUS_ADDRESS names the accessibility bus directly.
void KeepFromLaunchingBus();

// Offers the dialog's controls on the bus (connecting first, once per process).
// A second dialog while one is offered is not offered.
void Publish(HWND dialog);
// Takes the dialog's object and name off the bus, once the replies already given
// are sent (so the caller of a click that ended the window gets its answer).
void Withdraw(HWND dialog);

// What the process's side of the bus is doing, for tests and benchmarks.
enum class State {
  kIdle,         // no window offered now
  kConnecting,   // waiting for the bus
  kReachable,    // the object is registered and the name is owned
  kUnreachable,  // no session bus, or it failed; said once on standard error
};
State CurrentState();
// The name this process owns (or asks for) on the bus.
const char* BusName();

// The user a caller must run as: by default this process's effective user. A
// test sets another to see the handler refuse the callers the bus let through.
void SetOwnerUid(unsigned uid);

}  // namespace afx::bus

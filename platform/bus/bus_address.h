// Which session bus this process may use, and what the toolkit may wait for at
// start: the bus side's start policy, applied by the program's main before the
// toolkit starts, while the process has one thread (both set environment
// variables the toolkit reads).
#pragma once

#include <string>

namespace afx::bus {

// How long the start waits, at most, for the session bus daemon to answer at
// all, and then for it to say where the accessibility bus is (which may start
// that bus first) (KeepToolkitFromWaiting).
inline constexpr int kSessionBusWaitMs = 1000;
inline constexpr int kAccessibilityWaitMs = 5000;

// The local-socket ("unix:") entries of a bus address, in order, ';'-separated;
// empty when it has none. Other transports are left out: tcp would put the
// window on the network, and "autolaunch:" would start a bus, which the program
// never does.
std::string LocalEntries(const char* address);

// Keeps every part of this process from starting a session bus. GTK's
// accessibility bridge asks libdbus for the session bus, and libdbus runs
// `dbus-launch --autolaunch` when DBUS_SESSION_BUS_ADDRESS is unset or names
// "autolaunch:". With local-socket entries in the address, the address is
// narrowed to them, which is all this process may use anyway; without any, the
// bridge is turned off (NO_AT_BRIDGE=1), since it has no bus to talk to, unless
// AT_SPI_BUS_ADDRESS names the accessibility bus directly.
void KeepFromLaunchingBus();

// Keeps the window's start from waiting for a session bus daemon that does not
// answer (one that is stopped or hung). GTK's accessibility bridge asks the
// session bus for the accessibility bus's address before the first window is
// shown, and waits for the answer as long as the daemon takes. So the start asks
// first, in a child process (this process keeps its one thread): a daemon that
// has not taken the connection within kSessionBusWaitMs, or not said where the
// accessibility bus is within kAccessibilityWaitMs more, turns the bridge off
// for this run (NO_AT_BRIDGE=1), said in one line on standard error. The address
// it is told goes to the bridge in AT_SPI_BUS_ADDRESS, so that the bridge asks
// the session bus nothing; any other answer (no accessibility bus) leaves the
// bridge to find that out for itself, as it would have. Nothing is asked when the
// bridge is off already or AT_SPI_BUS_ADDRESS is set. Call after
// KeepFromLaunchingBus.
void KeepToolkitFromWaiting();

}  // namespace afx::bus

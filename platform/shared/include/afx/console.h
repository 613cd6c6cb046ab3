// A console program on the layer: its entry, and how it may ask for the right
// to set the clock. The window program's entry is the framework's (AfxWinMain
// and the application object); a console program has none of that.
#pragma once

#include "win/types.h"

// The console program's own entry, which the program defines. The layer's
// entry calls it once its start-up is done (on Linux: the clock right lowered
// as for the window, see the platform's start; on Windows: nothing of the
// layer's), with the command line as given, and ends the process with the
// status it returns.
int ConsoleMain(int argc, char** argv);

// Whether setting the clock may ask the person at this console for a password,
// for a process that holds no right of its own. On Linux the system's
// authorization asks (polkit, through systemd-timedated): allowed, and with
// standard input a terminal, a text agent asks on the terminal when no other
// agent of the session does, as timedatectl does; not allowed, a request that
// needs a password is refused at once. On Windows the right is the token's and
// nothing is ever asked there. Returns whether a password may be asked: TRUE
// when allowed on Linux with standard input a terminal; FALSE on Windows.
BOOL AfxAllowConsolePasswordPrompt(BOOL allow);

// The window system's handles, records, message numbers and calls: on Windows,
// the system's own. Without UNICODE, LPCTSTR is const char*: the framework's
// texts are UTF-8 and it converts them at the system's edge.
#pragma once

#include "win/windows_base.h"

#include <cstdlib>  // __argc, __argv: the C runtime's arguments

// The framework's own standard command: Help (the system has no number for it).
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif

// Windows Sockets 1.1 (the program links wsock32): on Windows, the system's own.
#pragma once

#include "win/windows_base.h"

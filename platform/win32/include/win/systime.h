// System time: SYSTEMTIME, GetSystemTime, SetSystemTime, GetTickCount64...: on Windows, the system's own.
#pragma once

#include "win/windows_base.h"

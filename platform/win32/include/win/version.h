// A program file's version block: on Windows, the system's own (version.dll).
#pragma once

#include "win/windows_base.h"

#include <winver.h>

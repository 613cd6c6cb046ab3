// The WSAE* error numbers: on Windows, the system's own.
#pragma once

#include "win/windows_base.h"

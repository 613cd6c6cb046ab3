// The platform's basic types, error numbers and the thread's last-error value: on Windows, the system's own.
#pragma once

#include "win/windows_base.h"

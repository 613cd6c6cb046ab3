// Random bytes from the operating system's generator: on Windows, the system's
// own (advapi32's RtlGenRandom, exported as SystemFunction036).
#pragma once

#include "win/windows_base.h"

#include <ntsecapi.h>

// The layer's one translation of errno into the platform's error numbers. Only
// the layer sets the last-error value from errno, and only through these.
#pragma once

#include "win/types.h"

namespace layer {

// For the Windows Sockets calls (WSAE... numbers).
int WsaErrorFromErrno(int err);
// For every other call (ERROR_... numbers).
DWORD ErrorFromErrno(int err);

}  // namespace layer

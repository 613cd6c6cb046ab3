// The layer's one translation of errno into the platform's error numbers. Only
// the layer sets the last-error value from errno, and only through these.
#pragma once

#include "win/types.h"

namespace layer {

// For the Windows Sockets calls (WSAE... numbers).
int WsaErrorFromErrno(int err);
// For every other call (ERROR_... numbers).
DWORD ErrorFromErrno(int err);
// The resolver's own answers (the host's EAI_* codes; EAI_SYSTEM is told as the
// errno value it stands for) as the platform's resolver errors (WSAHOST_NOT_FOUND...).
int WsaErrorFromResolver(int code);

// A call that fails with the host's errno value: the last error is set from it.
BOOL FailWithErrno(int err);

}  // namespace layer

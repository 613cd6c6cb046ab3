// The layer's one translation of errno into the platform's error numbers. Only
// the layer sets the last-error value from errno, and only through these.
#pragma once

#include "layer/sockets.h"
#include "win/types.h"

namespace layer {

// For the Windows Sockets calls (WSAE... numbers).
int WsaErrorFromErrno(int err);
// For every other call (ERROR_... numbers).
DWORD ErrorFromErrno(int err);
// A failure of the sockets (layer/sockets.h) as the Windows Sockets number: the
// resolver's answers as the platform's resolver errors (WSAHOST_NOT_FOUND...),
// an errno value as WsaErrorFromErrno says.
int WsaErrorFrom(const SocketError& error);

// A call that fails with the host's errno value: the last error is set from it.
BOOL FailWithErrno(int err);

}  // namespace layer

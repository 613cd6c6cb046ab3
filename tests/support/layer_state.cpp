#include "layer_state.h"

#include "layer/handles.h"
#include "win/winsock.h"

namespace testing_support {

std::size_t OpenSocketHandles() { return layer::Handles().Count(layer::HandleKind::kSocket); }

std::size_t OpenTokenHandles() { return layer::Handles().Count(layer::HandleKind::kToken); }

bool WinsockStarted() {
  const DWORD kept = GetLastError();
  // Type 0 is no socket type: once started, the call fails on it and opens nothing.
  const SOCKET s = socket(AF_INET, 0, 0);
  const bool started = WSAGetLastError() != WSANOTINITIALISED;
  if (s != INVALID_SOCKET) closesocket(s);
  SetLastError(kept);
  return started;
}

}  // namespace testing_support

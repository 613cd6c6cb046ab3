// The host resolver's answers in the sockets' one error shape (layer/sockets.h).
// Its own header so that a test can check the table without the host's <netdb.h>
// meeting the layer's win/winsock.h in one file.
#pragma once

#include "layer/sockets.h"

namespace layer {

// A getaddrinfo code other than 0 (EAI_*), with errno as it was after the
// call, which EAI_SYSTEM stands for.
SocketError ResolveErrorFromHost(int code, int systemError);

}  // namespace layer

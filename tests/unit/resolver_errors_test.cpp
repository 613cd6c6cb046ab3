// The host resolver's codes as the layer translates them. Apart from
// winsock_test.cpp: the host's <netdb.h> and the layer's win/winsock.h name the
// same records, so no file includes both.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>

#include "errors.h"
#include "linux_resolver.h"
#include "win/winsock_errors.h"

namespace {

// The host resolver's own answers, as the Linux sockets pass them up and the
// layer reports them.
TEST(LayerErrors, TheResolversCodesBecomeThePlatformsResolverErrors) {
  struct Case {
    const char* name;
    int code;
    int wsa;
  };
  const Case cases[] = {
      {"EAI_NONAME", EAI_NONAME, WSAHOST_NOT_FOUND},
      {"EAI_AGAIN", EAI_AGAIN, WSATRY_AGAIN},
      {"EAI_FAIL", EAI_FAIL, WSANO_RECOVERY},
      {"EAI_NODATA", EAI_NODATA, WSANO_DATA},
      {"EAI_ADDRFAMILY", EAI_ADDRFAMILY, WSANO_DATA},
      {"EAI_MEMORY", EAI_MEMORY, WSAENOBUFS},
      {"EAI_SERVICE, one the layer never asks for", EAI_SERVICE, WSAHOST_NOT_FOUND},
      {"EAI_SYSTEM: the system error it stands for", EAI_SYSTEM, WSAEMFILE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layer::WsaErrorFrom(layer::ResolveErrorFromHost(c.code, EMFILE)), c.wsa);
  }
}

}  // namespace

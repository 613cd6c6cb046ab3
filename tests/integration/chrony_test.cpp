// One exchange with a real, independent SNTP server: chronyd from Debian, unpacked
// from its package into the build (VELMORA_CHRONYD), started by the test on a
// loopback port with -x (it never touches the clock), inside the clock guard's
// namespaces. The local clock is only read here.
#include <gtest/gtest.h>

#include <chrono>

#include "Sntp.h"
#include "capture.h"
#include "chrony_peer.h"
#include "fake_sntp_server.h"
#include "layer/sockets.h"
#include "socket_controls.h"

namespace {

using testing_support::ChronyPeer;
using testing_support::OpenDescriptorCount;

TEST(Chrony, QueryServerAgreesWithChronydOnLoopback) {
  ChronyPeer chronyd(VELMORA_CHRONYD, 0, 8);
  ASSERT_TRUE(chronyd.WaitUntilAnswering(std::chrono::seconds(10))) << chronyd.Log();

  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  const int descriptors = OpenDescriptorCount();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CTimeServerClient client;
    client.m_dwTimeoutMs = 2000;
    SntpReply reply;
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(client.QueryServer("127.0.0.1", reply, chronyd.Port())) << "last error " << GetLastError();
    // The same clock on both ends. T4 carries whole milliseconds only (the
    // calendar record has no finer field) and T1 the same millisecond plus random
    // bits below it, so when both fall in one millisecond the delay can read up
    // to 1 ms low, minus chronyd's own hold time, some microseconds.
    EXPECT_NEAR(reply.localClockOffset, 0.0, 0.050);
    EXPECT_GE(reply.roundTripDelay, -0.002);
    EXPECT_LT(reply.roundTripDelay, 0.050);
    EXPECT_EQ(reply.stratum, 8) << "its local stratum";
    EXPECT_NE(reply.leapIndicator, 3);
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
  EXPECT_EQ(WSACleanup(), 0);
}

// chronyd with no source answers every request, echoing its transmit time, as a
// server that is not synchronised (leap indicator 3, stratum 0). That answer
// ends the exchange at once, well inside the 5 s wait.
TEST(Chrony, AServerWithoutASourceIsRefusedAtOnce) {
  ChronyPeer chronyd(VELMORA_CHRONYD, 0, /*stratum=*/0);
  ASSERT_TRUE(chronyd.WaitUntilAnswering(std::chrono::seconds(10), /*synchronised=*/false)) << chronyd.Log();

  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  CTimeServerClient client;
  ASSERT_EQ(client.m_dwTimeoutMs, 5000u);
  SntpReply reply;
  testing_support::TraceCapture traces;
  const auto start = std::chrono::steady_clock::now();
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, chronyd.Port()));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_LT(waited, std::chrono::milliseconds(100));
  ASSERT_EQ(traces.Lines().size(), 2u);
  EXPECT_EQ(traces.Lines()[0], "Received an invalid reply from the SNTP server, GetLastError returns 13\n");
  // Stratum 0 is checked before the leap indicator.
  EXPECT_EQ(traces.Lines()[1], "The last invalid reply failed the check: stratum not 1 to 15\n");
  EXPECT_EQ(WSACleanup(), 0);
}

}  // namespace

// One exchange with a real, independent SNTP server: chronyd from Debian, unpacked
// from its package into the build (VELMORA_CHRONYD), started by the test on a
// loopback port with -x (it never touches the clock), inside the clock guard's
// namespaces. The local clock is only read here.
#include <gtest/gtest.h>

#include <chrono>

#include "Sntp.h"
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

}  // namespace

// The datagram socket and one SNTP exchange against the tests' scripted server on
// loopback, with the simulated clock. No query leaves the machine: a test
// resolver answers every name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "Sntp.h"
#include "capture.h"
#include "fake_sntp_server.h"
#include "layer/clock.h"
#include "layer/sockets.h"
#include "simulated_clock.h"
#include "socket_controls.h"

namespace {

using namespace std::chrono;
using testing_support::FakeSntpServer;
using testing_support::OpenDescriptorCount;
using testing_support::SntpScript;
using testing_support::TraceCapture;

constexpr DWORD kFastTimeoutMs = 300;

CNtpTimestamp At(DWORD seconds, DWORD fraction = 0) {
  return CNtpTimestamp((static_cast<ULONGLONG>(seconds) << 32) | fraction);
}

// NTP seconds to the simulated clock's wall time (before 1970 is fine).
layer::WallTime WallAt(DWORD ntpSeconds) { return layer::WallTime(seconds(ntpSeconds) - seconds(2208988800LL)); }

// Windows Sockets started, a simulated clock, a resolver that answers from a table,
// and the descriptor count to come back to.
class Sntp : public ::testing::Test {
 protected:
  Sntp() : clock_(WallAt(3918153600u)), installed_(clock_) {}

  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    testing_support::InstallResolver([this](const std::string& name, std::vector<std::uint32_t>* out) {
      asked_.push_back(name);
      const u_long numeric = inet_addr(name.c_str());
      if (name == "255.255.255.255" || numeric != INADDR_NONE) {
        out->push_back(numeric);  // what the host resolver does with a dotted text
        return 0;
      }
      if (name == "sntp.test") {
        out->push_back(htonl(0x7F000001));
        return 0;
      }
      return WSAHOST_NOT_FOUND;
    });
    descriptors_ = OpenDescriptorCount();
  }

  void TearDown() override {
    EXPECT_EQ(OpenDescriptorCount(), descriptors_) << "a socket stayed open";
    testing_support::InstallResolver({});
    EXPECT_EQ(WSACleanup(), 0);
  }

  static u_short UnusedPort() {
    FakeSntpServer server(SntpScript::Silent());
    return server.Port();
  }

  testing_support::SimulatedClock clock_;
  layer::ScopedClock installed_;
  std::vector<std::string> asked_;
  int descriptors_ = 0;
};

// ---- The datagram socket -------------------------------------------------

TEST_F(Sntp, SocketConnectsByDottedAddressWithoutTheResolver) {
  for (const char* host : {"0.0.0.0", "127.168.1.10", "127.0.0.1"}) {
    CUdpSocket udp;
    ASSERT_TRUE(udp.Create());
    udp.Connect(host, 123);  // connecting a datagram socket sends nothing
  }
  EXPECT_TRUE(asked_.empty()) << asked_.front();
}

TEST_F(Sntp, SocketConnectFailsAtOnceWhenTheNameDoesNotResolve) {
  CUdpSocket udp;
  ASSERT_TRUE(udp.Create());
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(udp.Connect("no-such-host.test", 123));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAHOST_NOT_FOUND));
  // Never connected: a send has nowhere to go.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(udp.Send("x", 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAEDESTADDRREQ));

  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "no-such-host.test");
}

TEST_F(Sntp, SocketSendsTheBroadcastTextToTheResolver) {
  CUdpSocket udp;
  ASSERT_TRUE(udp.Create());
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(udp.Connect("255.255.255.255", 123));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAEACCES)) << "no datagram to the broadcast address";
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "255.255.255.255");
}

TEST_F(Sntp, SocketWaitSplitsMillisecondsAndReportsNothingArrived) {
  FakeSntpServer server(SntpScript::Silent());
  CUdpSocket udp;
  ASSERT_TRUE(udp.Create());
  ASSERT_TRUE(udp.Connect("127.0.0.1", server.Port()));
  for (DWORD timeoutMs : {0u, 1500u}) {
    BOOL readable = 7;
    const auto start = steady_clock::now();
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(udp.IsReadable(&readable, timeoutMs));
    const auto waited = steady_clock::now() - start;
    EXPECT_FALSE(readable);
    EXPECT_GE(waited, milliseconds(timeoutMs)) << timeoutMs;
    EXPECT_LT(waited, milliseconds(timeoutMs + 300)) << timeoutMs;
  }
}

TEST_F(Sntp, SocketWaitThatFailsLeavesTheFlagAlone) {
  CUdpSocket udp;  // never created
  BOOL readable = 7;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(udp.IsReadable(&readable, 10));
  EXPECT_EQ(readable, 7);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAENOTSOCK));
}

TEST_F(Sntp, SocketNeverCreatedClosesNothingAndClosingTwiceIsHarmless) {
  testing_support::AssertCapture asserts;
  { CUdpSocket never; }
  CUdpSocket udp;
  ASSERT_TRUE(udp.Create());
  EXPECT_EQ(OpenDescriptorCount(), descriptors_ + 1);
  udp.Close();
  udp.Close();
  EXPECT_EQ(OpenDescriptorCount(), descriptors_);
  EXPECT_TRUE(asserts.Failures().empty());
}

// ---- One SNTP exchange ---------------------------------------------------

TEST_F(Sntp, RequestIsFortyEightBytesStampedWithNow) {
  FakeSntpServer server(SntpScript::Normal());
  CTimeServerClient client;
  SntpReply reply;
  ASSERT_TRUE(client.QueryServer("127.0.0.1", reply, server.Port()));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::uint8_t> expected(48, 0);
  expected[0] = 0x1B;
  const auto now = CNtpTimestamp::Now().ToNetworkOrder();
  std::copy(now.begin(), now.end(), expected.begin() + 40);
  EXPECT_EQ(requests[0], expected);
}

TEST_F(Sntp, DelayAndOffsetFromTheFourTimestamps) {
  struct Case {
    const char* name;
    DWORD t1, t2, t3, t4;  // whole NTP seconds
    double delay, offset;
  };
  const Case cases[] = {
      {"T1=100 T2=105 T3=106 T4=103", 100, 105, 106, 103, 2.0, 4.0},
      {"T2=T3=T1+10, T4=T1", 100, 110, 110, 100, 0.0, 10.0},
      {"server behind", 3918153600u, 3918153590u, 3918153590u, 3918153600u, 0.0, -10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_.Place(WallAt(c.t1));
    SntpScript script;
    script.receive = At(c.t2).Value();
    script.transmit = At(c.t3).Value();
    script.stratum = 3;
    script.leap = 1;
    script.beforeReply = [this, c] { clock_.Advance(seconds(c.t4 - c.t1)); };
    FakeSntpServer server(script);

    CTimeServerClient client;
    SntpReply reply;
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(client.QueryServer("127.0.0.1", reply, server.Port()));
    EXPECT_EQ(reply.originateTime.Value(), At(c.t1).Value());
    EXPECT_EQ(reply.receiveTime.Value(), At(c.t2).Value());
    EXPECT_EQ(reply.transmitTime.Value(), At(c.t3).Value());
    EXPECT_EQ(reply.destinationTime.Value(), At(c.t4).Value());
    EXPECT_EQ(reply.roundTripDelay, c.delay);
    EXPECT_EQ(reply.localClockOffset, c.offset);
    EXPECT_EQ(reply.stratum, 3);
    EXPECT_EQ(reply.leapIndicator, 1);
  }
}

TEST_F(Sntp, RepliesOfFortyEightToSixtyEightBytesAreAccepted) {
  FakeSntpServer server;
  for (std::size_t length : {48u, 52u, 68u}) {
    SCOPED_TRACE(length);
    SntpScript script = SntpScript::Length(length);
    script.offsetSeconds = 2.5;
    server.SetScript(script);
    CTimeServerClient client;
    client.m_dwTimeoutMs = 2000;
    SntpReply reply;
    ASSERT_TRUE(client.QueryServer("sntp.test", reply, server.Port()));
    // 2.5 s is 2 s and 2^31 units, a hair over 2.5 with a divisor of 2^32 - 1.
    EXPECT_NEAR(reply.localClockOffset, 2.5, 1e-9);
    EXPECT_EQ(reply.roundTripDelay, 0.0);
  }
}

TEST_F(Sntp, AReplyThatDoesNotAnswerOurRequestIsRefused) {
  struct Case {
    const char* name;
    SntpScript script;
  };
  const Case cases[] = {
      {"47 bytes", SntpScript::Length(47)},
      {"originate not our transmit time", SntpScript::WrongOriginate()},
      {"mode 3 (a client's)", SntpScript::Mode(3)},
      {"mode 5 (broadcast)", SntpScript::Mode(5)},
      {"kiss-o'-death", SntpScript::KissOfDeath()},
      {"stratum 16", SntpScript::Stratum(16)},
      {"leap indicator 3", SntpScript::Leap(3)},
      {"zero transmit time", SntpScript::ZeroTransmit()},
  };
  FakeSntpServer server;
  const int descriptors = OpenDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetScript(c.script);
    SntpReply reply;
    reply.originateTime = At(1);
    reply.receiveTime = At(2);
    reply.transmitTime = At(3);
    CTimeServerClient client;
    client.m_dwTimeoutMs = 2000;
    TraceCapture traces;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, server.Port()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(traces.Lines(),
              std::vector<std::string>{"Received an invalid reply from the SNTP server, GetLastError returns 13\n"});
    EXPECT_EQ(reply.destinationTime.Value(), CNtpTimestamp::Now().Value()) << "T4 already written";
    EXPECT_EQ(reply.originateTime.Value(), At(1).Value());
    EXPECT_EQ(reply.receiveTime.Value(), At(2).Value());
    EXPECT_EQ(reply.transmitTime.Value(), At(3).Value());
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

TEST_F(Sntp, SilentServerAndForgedSourceTimeOut) {
  struct Case {
    const char* name;
    SntpScript script;
  };
  for (const Case& c : {Case{"silent", SntpScript::Silent()},
                        Case{"reply from another port", SntpScript::FromAnotherPort()}}) {
    SCOPED_TRACE(c.name);
    FakeSntpServer server(c.script);
    const int descriptors = OpenDescriptorCount();
    CTimeServerClient client;
    client.m_dwTimeoutMs = kFastTimeoutMs;
    SntpReply reply;
    TraceCapture traces;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, server.Port()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
    EXPECT_EQ(traces.Lines(), std::vector<std::string>{
                                  "Unable to wait for NTP reply from the SNTP server, GetLastError returns 10060\n"});
    EXPECT_EQ(server.RequestCount(), 1u) << "one request, no retry";
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

TEST_F(Sntp, TheDefaultWaitIsFiveSecondsAndIsHonoured) {
  FakeSntpServer server(SntpScript::Silent());
  CTimeServerClient client;
  EXPECT_EQ(client.m_dwTimeoutMs, 5000u);
  SntpReply reply;
  TraceCapture traces;
  const auto start = steady_clock::now();
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, server.Port()));
  const auto waited = steady_clock::now() - start;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAETIMEDOUT));
  EXPECT_GE(waited, milliseconds(5000));
  EXPECT_LT(waited, milliseconds(5500));
}

TEST_F(Sntp, FailuresBeforeTheReplyTraceTheirStep) {
  const u_short refusedPort = UnusedPort();
  struct Case {
    const char* name;
    const char* host;
    int port;
    DWORD error;
    std::string trace;
  };
  const Case cases[] = {
      {"no server on the port", "127.0.0.1", refusedPort, WSAECONNRESET,
       "Unable to read reply from the SNTP server, GetLastError returns 10054\n"},
      {"unresolvable name", "no-such-host.test", 123, WSAHOST_NOT_FOUND,
       "Could not connect to the SNTP server no-such-host.test on port 123, GetLastError returns: 11001\n"},
      {"broadcast text goes to the resolver", "255.255.255.255", 123, WSAEACCES,
       "Could not connect to the SNTP server 255.255.255.255 on port 123, GetLastError returns: 10013\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTimeServerClient client;
    client.m_dwTimeoutMs = 2000;
    SntpReply reply;
    TraceCapture traces;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(client.QueryServer(c.host, reply, c.port));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(traces.Lines(), std::vector<std::string>{c.trace});
    EXPECT_EQ(OpenDescriptorCount(), descriptors_);
  }
  EXPECT_EQ(asked_, (std::vector<std::string>{"no-such-host.test", "255.255.255.255"}));
}

// recv succeeds with 0 bytes, which leaves no error of its own: the failure must
// not report whatever value the thread held before.
TEST_F(Sntp, AnEmptyDatagramFailsTheReadWithInvalidData) {
  FakeSntpServer server(SntpScript::Length(0));
  const int descriptors = OpenDescriptorCount();
  CTimeServerClient client;
  client.m_dwTimeoutMs = 2000;
  SntpReply reply;
  TraceCapture traces;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, server.Port()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(traces.Lines(),
            std::vector<std::string>{"Unable to read reply from the SNTP server, GetLastError returns 13\n"});
  EXPECT_EQ(reply.destinationTime.Value(), CNtpTimestamp::Now().Value()) << "T4 already written";
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST_F(Sntp, LayerFailuresAtEachStepKeepTheirCause) {
  FakeSntpServer server(SntpScript::Normal());
  const int descriptors = OpenDescriptorCount();
  struct Case {
    const char* name;
    testing_support::SocketCall call;
    int injected;  // errno
    DWORD error;
    std::string trace;
  };
  const Case cases[] = {
      {"socket", testing_support::SocketCall::kSocket, EMFILE, WSAEMFILE,
       "Failed to create client socket, GetLastError returns: 10024\n"},
      {"connect", testing_support::SocketCall::kConnect, ENETUNREACH, WSAENETUNREACH,
       "Could not connect to the SNTP server 127.0.0.1 on port " + std::to_string(server.Port()) +
           ", GetLastError returns: 10051\n"},
      {"send", testing_support::SocketCall::kSend, ENOBUFS, WSAENOBUFS,
       "Failed in call to send NTP request to the SNTP server, GetLastError returns 10055\n"},
      {"a failing wait reads as a timeout", testing_support::SocketCall::kSelect, ENETDOWN, WSAETIMEDOUT,
       "Unable to wait for NTP reply from the SNTP server, GetLastError returns 10060\n"},
      {"recv", testing_support::SocketCall::kRecv, EMSGSIZE, WSAEMSGSIZE,
       "Unable to read reply from the SNTP server, GetLastError returns 10040\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::InjectSocketFailure(c.call, c.injected);
    CTimeServerClient client;
    SntpReply reply;
    TraceCapture traces;
    const auto start = steady_clock::now();
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, server.Port()));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(traces.Lines(), std::vector<std::string>{c.trace});
    EXPECT_LT(steady_clock::now() - start, seconds(2)) << "no wait for the 5 s timeout";
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    testing_support::InjectSocketFailure(c.call, 0, 0);
  }
}

TEST_F(Sntp, AFailingCloseDoesNotOverwriteTheCause) {
  testing_support::AssertCapture asserts;
  testing_support::InjectSocketFailure(testing_support::SocketCall::kConnect, ENETUNREACH);
  testing_support::InjectSocketFailure(testing_support::SocketCall::kClosesocket, ENETDOWN);
  CTimeServerClient client;
  SntpReply reply;
  TraceCapture traces;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, 123));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAENETUNREACH));
#ifndef NDEBUG
  EXPECT_EQ(asserts.Failures().size(), 1u) << "the failed close is a debug assertion";
#endif
  testing_support::InjectSocketFailure(testing_support::SocketCall::kClosesocket, 0, 0);
}

TEST(SntpWithoutStart, SocketCreationFailsWithNotInitialised) {
  ASSERT_EQ(layer::WinsockStartCount(), 0);
  const int descriptors = OpenDescriptorCount();
  CTimeServerClient client;
  SntpReply reply;
  TraceCapture traces;
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, 123));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSANOTINITIALISED));
  EXPECT_EQ(traces.Lines(),
            std::vector<std::string>{"Failed to create client socket, GetLastError returns: 10093\n"});
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// ---- The reply check, field by field ---------------------------------------

TEST(SntpReplyCheck, EachRuleHasItsOwnNamedCheck) {
  const CNtpTimestamp::NetworkForm sent = At(3918153600u, 0x12345678u).ToNetworkOrder();
  SntpReplyPacket good{};
  good[0] = 0x24;  // leap 0, version 4, mode 4
  good[1] = 2;
  std::copy(sent.begin(), sent.end(), good.begin() + 24);
  good[32] = good[40] = 0xE9;

  struct Case {
    const char* name;
    void (*corrupt)(SntpReplyPacket&);
    int length;
    SntpReplyCheck expected;
  };
  const Case cases[] = {
      {"a good reply", [](SntpReplyPacket&) {}, 48, SntpReplyCheck::kAccepted},
      {"a good reply of 68 bytes", [](SntpReplyPacket&) {}, 68, SntpReplyCheck::kAccepted},
      {"version 3 and leap 2 are fine", [](SntpReplyPacket& p) { p[0] = 0x9C; }, 48, SntpReplyCheck::kAccepted},
      {"stratum 15 is fine", [](SntpReplyPacket& p) { p[1] = 15; }, 48, SntpReplyCheck::kAccepted},
      {"47 bytes", [](SntpReplyPacket&) {}, 47, SntpReplyCheck::kTooShort},
      {"originate last bit", [](SntpReplyPacket& p) { p[31] ^= 1; }, 48, SntpReplyCheck::kOriginateMismatch},
      {"originate zero", [](SntpReplyPacket& p) { std::fill(p.begin() + 24, p.begin() + 32, 0); }, 48,
       SntpReplyCheck::kOriginateMismatch},
      {"mode 3", [](SntpReplyPacket& p) { p[0] = 0x23; }, 48, SntpReplyCheck::kNotServerMode},
      {"stratum 0", [](SntpReplyPacket& p) { p[1] = 0; }, 48, SntpReplyCheck::kBadStratum},
      {"stratum 16", [](SntpReplyPacket& p) { p[1] = 16; }, 48, SntpReplyCheck::kBadStratum},
      {"leap 3", [](SntpReplyPacket& p) { p[0] = 0xE4; }, 48, SntpReplyCheck::kLeapAlarm},
      {"zero transmit", [](SntpReplyPacket& p) { std::fill(p.begin() + 40, p.begin() + 48, 0); }, 48,
       SntpReplyCheck::kZeroTransmit},
  };
  for (const Case& c : cases) {
    SntpReplyPacket packet = good;
    c.corrupt(packet);
    const SntpReplyCheck got = CheckSntpReply(packet.data(), c.length, sent);
    EXPECT_EQ(got, c.expected) << c.name << ": got \"" << SntpReplyCheckName(got) << '"';
  }
  EXPECT_EQ(CheckSntpReply(nullptr, 48, sent), SntpReplyCheck::kTooShort);
}

}  // namespace

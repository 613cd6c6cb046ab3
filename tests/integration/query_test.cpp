// The datagram socket and one SNTP exchange against the tests' scripted server on
// loopback, with the simulated clock. No query leaves the machine: a test
// resolver answers every name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Sntp.h"
#include "capture.h"
#include "fake_sntp_server.h"
#include "layer/clock.h"
#include "layer/sockets.h"
#include "layer_state.h"
#include "simulated_clock.h"
#include "simulated_sockets.h"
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

// 2.5 s in NTP units, exactly as the scripted server adds it.
constexpr ULONGLONG kTwoAndAHalfSeconds = 5ull << 31;

// The transmit timestamp of a request as the server received it.
CNtpTimestamp TransmitOf(const std::vector<std::uint8_t>& request) {
  CNtpTimestamp::NetworkForm wire;
  std::copy(request.begin() + 40, request.begin() + 48, wire.begin());
  return CNtpTimestamp(wire);
}

// A wall clock that the server's thread may move while the query reads it,
// beside a monotonic clock that runs as the real one does, so that deadlines
// pass while datagrams keep coming.
class RunningClock final : public layer::Clock {
 public:
  explicit RunningClock(layer::WallTime start) : wallNs_(start.time_since_epoch().count()) {}
  layer::WallTime Now() const override { return layer::WallTime(nanoseconds(wallNs_.load())); }
  layer::MonoTime Monotonic() const override { return steady_clock::now(); }
  int Set(layer::WallTime) override { return EPERM; }
  void Advance(nanoseconds d) { wallNs_ += d.count(); }

 private:
  std::atomic<long long> wallNs_;
};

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
        return layer::ResolveFailure::kNone;
      }
      if (name == "sntp.test") {
        out->push_back(htonl(0x7F000001));
        return layer::ResolveFailure::kNone;
      }
      return layer::ResolveFailure::kNoName;
    });
    descriptors_ = OpenDescriptorCount();
  }

  void TearDown() override {
    EXPECT_EQ(OpenDescriptorCount(), descriptors_) << "a socket stayed open";
    testing_support::InstallResolver({});
    EXPECT_EQ(WSACleanup(), 0);
  }

  // The exchange with a server answering as `script` says, over the simulated
  // sockets, where a wait that finds nothing ready lets its whole timeout pass on
  // the simulated clock: how long the query took on the layer's monotonic clock,
  // and its last-error value in *error.
  ULONGLONG WaitOnTheLayersClock(const SntpScript& script, DWORD timeoutMs, DWORD* error) {
    using Datagram = testing_support::SimulatedSockets::Datagram;
    testing_support::SimulatedSockets sockets(&clock_);
    constexpr u_short kPort = 4123;
    sockets.AddPeer(kPort, [script](const Datagram& request) {
      std::vector<Datagram> sent;
      if (script.action == SntpScript::Action::kSilent) return sent;
      for (const SntpScript& stray : script.strays) sent.push_back(testing_support::BuildSntpReply(request, stray));
      sent.push_back(testing_support::BuildSntpReply(request, script));
      return sent;
    });
    layer::ScopedSockets installed(sockets);
    CTimeServerClient client;
    client.m_dwTimeoutMs = timeoutMs;
    SntpReply reply;
    TraceCapture traces;
    const ULONGLONG start = GetTickCount64();
    client.QueryServer("127.0.0.1", reply, kPort);
    *error = GetLastError();
    EXPECT_EQ(sockets.SentCount(), 1u) << "one request, no retry";
    return GetTickCount64() - start;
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
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAEACCES)) << "refused whatever the host's routes";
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

// The transmit time is the clock's millisecond with random bits below it.
TEST_F(Sntp, RequestIsFortyEightBytesStampedWithNow) {
  FakeSntpServer server(SntpScript::Normal());
  CTimeServerClient client;
  SntpReply reply;
  ASSERT_TRUE(client.QueryServer("127.0.0.1", reply, server.Port()));

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].size(), 48u);
  std::vector<std::uint8_t> head(40, 0);
  head[0] = 0x1B;
  EXPECT_EQ(std::vector<std::uint8_t>(requests[0].begin(), requests[0].begin() + 40), head);
  const CNtpTimestamp now = CNtpTimestamp::Now();
  const CNtpTimestamp sent = TransmitOf(requests[0]);
  EXPECT_GE(sent.Value(), now.Value());
  EXPECT_LT(sent.Value(), now.Value() + 4294967u) << "within the millisecond the clock read";
  EXPECT_EQ(reply.originateTime, sent) << "T1 is exactly what was sent";
}

// The clock stands still, so only the random bits can tell the requests apart.
TEST_F(Sntp, TransmitFractionsAreUnguessableAndLeaveTheOffsetAlone) {
  FakeSntpServer server(SntpScript::Normal(2.5));
  constexpr int kRequests = 1000;
  for (int i = 0; i < kRequests; ++i) {
    CTimeServerClient client;
    SntpReply reply;
    ASSERT_TRUE(client.QueryServer("127.0.0.1", reply, server.Port())) << i;
    ASSERT_EQ(reply.originateTime, TransmitOf(server.Requests().back())) << i;
    ASSERT_NEAR(reply.localClockOffset, 2.5, 1e-3) << i;
  }
  std::set<DWORD> fractions;
  for (const auto& request : server.Requests()) fractions.insert(TransmitOf(request).Fraction());
  EXPECT_GE(fractions.size(), 990u) << "of " << kRequests;
}

// Known answers of the arithmetic on exact timestamps, and the same exchanges
// through the server, where T1 carries its random bits (under 1 ms).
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
    SntpReplyPacket packet{};
    const auto put = [&packet](int offset, DWORD seconds) {
      const auto wire = At(seconds).ToNetworkOrder();
      std::copy(wire.begin(), wire.end(), packet.begin() + offset);
    };
    put(24, c.t1);
    put(32, c.t2);
    put(40, c.t3);
    SntpReply exact;
    exact.destinationTime = At(c.t4);
    ReadSntpReply(packet, exact);
    EXPECT_EQ(exact.roundTripDelay, c.delay);
    EXPECT_EQ(exact.localClockOffset, c.offset);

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
    EXPECT_EQ(reply.originateTime, TransmitOf(server.Requests()[0]));
    EXPECT_EQ(reply.originateTime.Seconds(), c.t1);
    EXPECT_EQ(reply.receiveTime.Value(), At(c.t2).Value());
    EXPECT_EQ(reply.transmitTime.Value(), At(c.t3).Value());
    EXPECT_EQ(reply.destinationTime.Value(), At(c.t4).Value());
    EXPECT_NEAR(reply.roundTripDelay, c.delay, 1e-3);
    EXPECT_NEAR(reply.localClockOffset, c.offset, 1e-3);
    EXPECT_EQ(reply.stratum, 3);
    EXPECT_EQ(reply.leapIndicator, 1);
  }
}

TEST_F(Sntp, RepliesOfFortyEightToSixtyEightBytesAreAccepted) {
  FakeSntpServer server;
  for (std::size_t length : {48u, 52u, 68u}) {
    SCOPED_TRACE(length);
    SntpScript script = SntpScript::Length(length);
    script.holdSeconds = 0.5;
    server.SetScript(script);
    CTimeServerClient client;
    client.m_dwTimeoutMs = 2000;
    SntpReply reply;
    ASSERT_TRUE(client.QueryServer("sntp.test", reply, server.Port()));
    EXPECT_EQ(reply.transmitTime.Value(), reply.originateTime.Value() + (1ull << 31));
  }
}

// Datagrams from the server's address and port that are no answer to our
// request (they do not echo our transmit time, or cannot be a reply at all)
// come first; the answer behind them is taken, with its own timestamps and the
// time it was found readable.
TEST_F(Sntp, DatagramsThatAreNoAnswerAreDiscardedAndTheAnswerBehindThemTaken) {
  SntpScript wrongOriginate = SntpScript::WrongOriginate();
  wrongOriginate.offsetSeconds = 100;  // timestamps unlike the answer's
  std::vector<SntpScript> oneOfEach;
  for (SntpScript stray : {SntpScript::WrongOriginate(), SntpScript::Length(0), SntpScript::Length(47),
                           SntpScript::Length(90)}) {
    stray.offsetSeconds = 100;
    oneOfEach.push_back(stray);
  }
  struct Case {
    const char* name;
    std::vector<SntpScript> strays;
    milliseconds gap;
  };
  const Case cases[] = {
      {"one wrong originate just before", {wrongOriginate}, 0ms},
      {"one wrong originate 50 ms before", {wrongOriginate}, 50ms},
      {"100 wrong originates", std::vector<SntpScript>(100, wrongOriginate), 0ms},
      {"one of every kind that is no answer", oneOfEach, 0ms},
  };
  RunningClock clock(WallAt(3918153600u));
  layer::ScopedClock installed(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SntpScript script = SntpScript::Normal(2.5);
    script.strays = c.strays;
    script.strayGap = c.gap;
    script.beforeReply = [&clock] { clock.Advance(40ms); };  // after the strays
    FakeSntpServer server(script);
    const CNtpTimestamp sentAfter = CNtpTimestamp::Now();
    CTimeServerClient client;
    client.m_dwTimeoutMs = 2000;
    SntpReply reply;
    TraceCapture traces;
    ASSERT_TRUE(client.QueryServer("127.0.0.1", reply, server.Port()));
    EXPECT_EQ(server.RequestCount(), 1u);
    const CNtpTimestamp sent = TransmitOf(server.Requests()[0]);
    EXPECT_EQ(reply.originateTime, sent);
    EXPECT_EQ(reply.receiveTime.Value(), sent.Value() + kTwoAndAHalfSeconds);
    EXPECT_EQ(reply.transmitTime.Value(), sent.Value() + kTwoAndAHalfSeconds);
    EXPECT_EQ(reply.destinationTime, CNtpTimestamp::Now()) << "found readable after the 40 ms";
    EXPECT_NEAR(CNtpTimestamp::Now() - sentAfter, 0.040, 1e-9);
    EXPECT_TRUE(traces.Lines().empty());
  }
}

// However fast datagrams that are no answer come, the call ends at its deadline,
// on the layer's clock: a timed peer of the simulated sockets sends one that
// fails a check every 10 ms for 3 s, and only then the answer.
TEST_F(Sntp, AFloodOfDatagramsCannotStretchTheWait) {
  using testing_support::SimulatedSockets;
  SimulatedSockets sockets(&clock_);
  constexpr u_short kPort = 4123;
  sockets.AddTimedPeer(kPort, [](const SimulatedSockets::Datagram& request) {
    std::vector<SimulatedSockets::Arrival> sent;
    for (milliseconds at = 0ms; at < 3s; at += 10ms) {
      sent.emplace_back(at, testing_support::BuildSntpReply(request, SntpScript::WrongOriginate()));
    }
    sent.emplace_back(3s, testing_support::BuildSntpReply(request, SntpScript::Normal()));
    return sent;
  });
  layer::ScopedSockets installed(sockets);
  CTimeServerClient client;
  client.m_dwTimeoutMs = 500;
  SntpReply reply;
  TraceCapture traces;
  const ULONGLONG start = GetTickCount64();
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, kPort));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(traces.Lines(),
            (std::vector<std::string>{"Received an invalid reply from the SNTP server, GetLastError returns 13\n",
                                      "The last invalid reply failed the check: originate does not match our "
                                      "transmit time\n"}));
  EXPECT_EQ(GetTickCount64() - start, 500u);
}

// A datagram that echoes our transmit time is the server's answer. When it
// refuses, the exchange ends there, on the default 5 s wait: no good answer
// behind it is waited for or taken, and a stray before it is still passed
// over. The simulated clock stands still, so no deadline can end these calls;
// only the refusal can.
TEST_F(Sntp, AnAnswerThatRefusesEndsTheExchangeAtOnce) {
  struct Case {
    const char* name;
    SntpScript script;
    SntpReplyCheck check;
  };
  const auto beforeAGoodAnswer = [](const SntpScript& refusal) {
    return SntpScript::AfterStrays(refusal, 1, SntpScript::Normal(2.5));
  };
  SntpScript strayThenRefusal = SntpScript::AfterStrays(SntpScript::WrongOriginate(), 1, SntpScript::Leap(3));
  const Case cases[] = {
      {"mode 3", beforeAGoodAnswer(SntpScript::Mode(3)), SntpReplyCheck::kNotServerMode},
      {"kiss-o'-death (stratum 0)", beforeAGoodAnswer(SntpScript::KissOfDeath()), SntpReplyCheck::kBadStratum},
      {"stratum 16", beforeAGoodAnswer(SntpScript::Stratum(16)), SntpReplyCheck::kBadStratum},
      {"leap indicator 3", beforeAGoodAnswer(SntpScript::Leap(3)), SntpReplyCheck::kLeapAlarm},
      {"zero transmit time", beforeAGoodAnswer(SntpScript::ZeroTransmit()), SntpReplyCheck::kZeroTransmit},
      {"a stray without our time, then leap indicator 3", strayThenRefusal, SntpReplyCheck::kLeapAlarm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSntpServer server(c.script);
    CTimeServerClient client;
    ASSERT_EQ(client.m_dwTimeoutMs, 5000u);
    SntpReply reply;
    TraceCapture traces;
    const auto start = steady_clock::now();
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(client.QueryServer("127.0.0.1", reply, server.Port()));
    const auto waited = steady_clock::now() - start;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(traces.Lines(),
              (std::vector<std::string>{"Received an invalid reply from the SNTP server, GetLastError returns 13\n",
                                        std::string("The last invalid reply failed the check: ") +
                                            SntpReplyCheckName(c.check) + "\n"}));
    EXPECT_LT(waited, 100ms);
    EXPECT_EQ(reply.originateTime.Value(), 0u) << "the good answer behind it was not taken";
  }
}

// The offset rests on T4 - T1 being the time the exchange took. The server
// answers after 2 s, and in between the system clock is stepped, as `date -s`
// or another program would; beyond 50 ms either way, nothing is taken.
TEST_F(Sntp, AClockMovedDuringTheExchangeSpoilsTheReply) {
  const struct {
    const char* name;
    milliseconds step;
    bool accepted;
  } cases[] = {
      {"unchanged", 0ms, true},
      {"+45 ms, within the clocks' steps and margin", 45ms, true},
      {"-45 ms", -45ms, true},
      {"+60 ms", 60ms, false},
      {"-60 ms", -60ms, false},
      {"+1 hour", 1h, false},
      {"-1 hour", -1h, false},
      {"+1 day", 24h, false},
      {"-1 day", -24h, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SntpScript script = SntpScript::Normal();
    script.holdSeconds = 2.0;  // a server that sends its reply 2 s after it came
    script.beforeReply = [this, step = c.step] {
      clock_.Advance(1s);
      clock_.Place(clock_.Now() + step);
      clock_.Advance(1s);
    };
    FakeSntpServer server(script);
    CTimeServerClient client;
    SntpReply reply;
    TraceCapture traces;
    SetLastError(0xdeadbeef);
    const BOOL answered = client.QueryServer("127.0.0.1", reply, server.Port());
    if (c.accepted) {
      ASSERT_TRUE(answered);
      EXPECT_TRUE(traces.Lines().empty());
      // The server's clock did not move: the step shows, halved, in the offset.
      EXPECT_NEAR(reply.localClockOffset, -duration<double>(c.step).count() / 2, 1e-3);
    } else {
      EXPECT_FALSE(answered);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
      ASSERT_EQ(traces.Lines().size(), 1u);
      const std::string line = traces.Lines()[0];
      // The step as the trace gives it, to the millisecond, less the random bits
      // of T1 (under 1 ms).
      double moved = 0;
      char rest[160] = {};
      ASSERT_EQ(std::sscanf(line.c_str(), "The system clock was moved by %lf s %159[^\n]", &moved, rest), 2) << line;
      EXPECT_NEAR(moved, duration<double>(c.step).count(), 1.5e-3) << line;
      EXPECT_EQ(line[30], c.step > 0ms ? '+' : '-') << line;
      EXPECT_STREQ(rest, "during the exchange with the SNTP server, so its reply is not used, GetLastError returns 13");
      EXPECT_EQ(reply.transmitTime.Value(), 0u) << "the reply's timestamps are not taken";
    }
  }
}

// The wait is a deadline on the layer's monotonic clock, so it is checked there:
// over the simulated sockets a wait that finds nothing lets its whole timeout
// pass on the simulated clock, and the query must end exactly five seconds of
// that clock after it began, at no real cost. (The real sockets' own waits are
// the "select waits" contract row and the failures' table above.)
TEST_F(Sntp, TheDefaultWaitIsFiveSecondsAndIsHonoured) {
  EXPECT_EQ(CTimeServerClient().m_dwTimeoutMs, 5000u);
  DWORD error = 0;
  EXPECT_EQ(WaitOnTheLayersClock(SntpScript::Silent(), CTimeServerClient().m_dwTimeoutMs, &error), 5000u);
  EXPECT_EQ(error, static_cast<DWORD>(WSAETIMEDOUT));
}

// Every way the exchange fails: the trace names the step, the last-error value
// holds the cause, no socket stays open, and the timestamps T1 to T3 are left as
// they were. The wait's failures take the whole wait; the others end at once.
TEST_F(Sntp, EveryFailureTracesItsStepAndKeepsItsCause) {
  FakeSntpServer server;
  const u_short refusedPort = testing_support::FreeLoopbackPort();
  const std::string serverPort = std::to_string(server.Port());
  const int descriptors = OpenDescriptorCount();
  const auto invalid = [](SntpReplyCheck check) {
    return std::vector<std::string>{"Received an invalid reply from the SNTP server, GetLastError returns 13\n",
                                    std::string("The last invalid reply failed the check: ") +
                                        SntpReplyCheckName(check) + "\n"};
  };
  const std::vector<std::string> timedOut{
      "Unable to wait for NTP reply from the SNTP server, GetLastError returns 10060\n"};
  struct Injected {
    testing_support::SocketCall call;
    int error;  // errno
  };
  struct Case {
    const char* name;
    SntpScript script;
    const char* host;
    int port;  // 0: the server's
    std::optional<Injected> injected;
    bool waits;        // takes the whole wait
    bool readable;     // a datagram came, so T4 is written
    DWORD error;
    std::vector<std::string> traces;
  };
  const Case cases[] = {
      // Before the request leaves.
      {"socket", SntpScript::Normal(), "127.0.0.1", 0, Injected{testing_support::SocketCall::kSocket, EMFILE}, false,
       false, WSAEMFILE, {"Failed to create client socket, GetLastError returns: 10024\n"}},
      {"connect", SntpScript::Normal(), "127.0.0.1", 0, Injected{testing_support::SocketCall::kConnect, ENETUNREACH}, false,
       false, WSAENETUNREACH,
       {"Could not connect to the SNTP server 127.0.0.1 on port " + serverPort + ", GetLastError returns: 10051\n"}},
      {"unresolvable name", SntpScript::Normal(), "no-such-host.test", 123, std::nullopt, false, false,
       WSAHOST_NOT_FOUND,
       {"Could not connect to the SNTP server no-such-host.test on port 123, GetLastError returns: 11001\n"}},
      // Refused by the layer whatever the host's routes, so the same with only `lo` up.
      {"broadcast text goes to the resolver", SntpScript::Normal(), "255.255.255.255", 123, std::nullopt, false,
       false, WSAEACCES,
       {"Could not connect to the SNTP server 255.255.255.255 on port 123, GetLastError returns: 10013\n"}},
      {"send", SntpScript::Normal(), "127.0.0.1", 0, Injected{testing_support::SocketCall::kSend, ENOBUFS}, false, false,
       WSAENOBUFS, {"Failed in call to send NTP request to the SNTP server, GetLastError returns 10055\n"}},
      // The wait.
      {"silent", SntpScript::Silent(), "127.0.0.1", 0, std::nullopt, true, false, WSAETIMEDOUT, timedOut},
      {"reply from another port", SntpScript::FromAnotherPort(), "127.0.0.1", 0, std::nullopt, true, false,
       WSAETIMEDOUT, timedOut},
      {"a failing wait reads as a timeout", SntpScript::Normal(), "127.0.0.1", 0,
       Injected{testing_support::SocketCall::kSelect, ENETDOWN}, false, false, WSAETIMEDOUT, timedOut},
      // The read.
      {"no server on the port", SntpScript::Normal(), "127.0.0.1", refusedPort, std::nullopt, false, true,
       WSAECONNRESET, {"Unable to read reply from the SNTP server, GetLastError returns 10054\n"}},
      {"recv", SntpScript::Normal(), "127.0.0.1", 0, Injected{testing_support::SocketCall::kRecv, ENETRESET}, false, true,
       WSAENETRESET, {"Unable to read reply from the SNTP server, GetLastError returns 10052\n"}},
      // Only datagrams that are no answer, until the deadline; or the answer,
      // which refuses, and ends the exchange at once.
      {"empty datagram", SntpScript::Length(0), "127.0.0.1", 0, std::nullopt, true, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kTooShort)},
      {"47 bytes", SntpScript::Length(47), "127.0.0.1", 0, std::nullopt, true, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kTooShort)},
      {"90 bytes", SntpScript::Length(90), "127.0.0.1", 0, std::nullopt, true, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kTooLong)},
      {"originate not our transmit time", SntpScript::WrongOriginate(), "127.0.0.1", 0, std::nullopt, true, true,
       ERROR_INVALID_DATA, invalid(SntpReplyCheck::kOriginateMismatch)},
      {"mode 3 (a client's)", SntpScript::Mode(3), "127.0.0.1", 0, std::nullopt, false, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kNotServerMode)},
      {"mode 5 (broadcast)", SntpScript::Mode(5), "127.0.0.1", 0, std::nullopt, false, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kNotServerMode)},
      {"kiss-o'-death", SntpScript::KissOfDeath(), "127.0.0.1", 0, std::nullopt, false, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kBadStratum)},
      {"stratum 16", SntpScript::Stratum(16), "127.0.0.1", 0, std::nullopt, false, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kBadStratum)},
      {"leap indicator 3", SntpScript::Leap(3), "127.0.0.1", 0, std::nullopt, false, true, ERROR_INVALID_DATA,
       invalid(SntpReplyCheck::kLeapAlarm)},
      {"zero transmit time", SntpScript::ZeroTransmit(), "127.0.0.1", 0, std::nullopt, false, true,
       ERROR_INVALID_DATA, invalid(SntpReplyCheck::kZeroTransmit)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetScript(c.script);
    if (c.injected) testing_support::InjectSocketFailure(c.injected->call, c.injected->error);
    CTimeServerClient client;
    if (c.waits) client.m_dwTimeoutMs = kFastTimeoutMs;
    SntpReply reply;
    reply.originateTime = At(1);
    reply.receiveTime = At(2);
    reply.transmitTime = At(3);
    const std::size_t requests = server.RequestCount();
    TraceCapture traces;
    const auto start = steady_clock::now();
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(client.QueryServer(c.host, reply, c.port != 0 ? c.port : server.Port()));
    const auto waited = steady_clock::now() - start;
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(traces.Lines(), c.traces);
    if (c.waits && c.script.action == SntpScript::Action::kFromAnotherPort) {
      // A forged source, which only real sockets can send: the real wait.
      EXPECT_GE(waited, milliseconds(kFastTimeoutMs - 1));
      EXPECT_LT(waited, milliseconds(kFastTimeoutMs + 500));
    } else if (!c.waits) {
      EXPECT_LT(waited, 2s) << "no wait for the 5 s timeout";
    }
    if (c.waits) {
      EXPECT_EQ(server.RequestCount(), requests + 1) << "one request, no retry";
    }
    EXPECT_EQ(reply.destinationTime.Value(), c.readable ? CNtpTimestamp::Now().Value() : 0u);
    EXPECT_EQ(reply.originateTime.Value(), At(1).Value());
    EXPECT_EQ(reply.receiveTime.Value(), At(2).Value());
    EXPECT_EQ(reply.transmitTime.Value(), At(3).Value());
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    if (c.injected) testing_support::InjectSocketFailure(c.injected->call, 0, 0);
    if (c.waits && c.script.action != SntpScript::Action::kFromAnotherPort) {
      // The wait is a deadline on the layer's clock: the same exchange over the
      // simulated sockets ends exactly when it falls due.
      DWORD error = 0;
      EXPECT_EQ(WaitOnTheLayersClock(c.script, kFastTimeoutMs, &error), kFastTimeoutMs);
      EXPECT_EQ(error, c.error);
    }
  }
  EXPECT_EQ(asked_, (std::vector<std::string>{"no-such-host.test", "255.255.255.255"}));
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
  ASSERT_FALSE(testing_support::WinsockStarted());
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
      {"69 bytes, more than the buffer holds", [](SntpReplyPacket&) {}, 69, SntpReplyCheck::kTooLong},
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

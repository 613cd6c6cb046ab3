// The SNTP exchange and the clock setting on the real platform, against the
// scripted fake servers that the test script runs on this loopback (one port per
// script, named in VELMORA_SNTP_PORTS as "name=port name=port ..."). Where
// Windows' documentation and what this platform does may differ (a refused
// datagram, the clock privilege), the test says which it saw.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "Sntp.h"
#include "capture.h"

namespace {

using testing_support::TraceCapture;

constexpr DWORD kFastTimeoutMs = 300;
constexpr DWORD kMarker = 0xDEADBEEF;

int Port(const std::string& name) {
  static const std::map<std::string, int> ports = [] {
    std::map<std::string, int> table;
    const char* text = std::getenv("VELMORA_SNTP_PORTS");
    std::istringstream words(text != nullptr ? text : "");
    for (std::string word; words >> word;) {
      const std::size_t equals = word.find('=');
      if (equals != std::string::npos) table[word.substr(0, equals)] = std::atoi(word.c_str() + equals + 1);
    }
    return table;
  }();
  const auto it = ports.find(name);
  return it != ports.end() ? it->second : 0;
}

class Sntp : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    ASSERT_EQ(data.wVersion, MAKEWORD(1, 1));
  }
  void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

  // One query with the marker preset; returns the result, the last error after it.
  BOOL Query(const std::string& server, SntpReply* reply, DWORD* error, DWORD timeoutMs = kFastTimeoutMs) {
    const int port = Port(server);
    EXPECT_NE(port, 0) << "no port for the fake server \"" << server << "\"";
    CTimeServerClient client;
    client.m_dwTimeoutMs = timeoutMs;
    SetLastError(kMarker);
    const BOOL result = client.QueryServer("127.0.0.1", *reply, port);
    *error = GetLastError();
    return result;
  }
};

TEST_F(Sntp, AServerAheadGivesItsOffsetAndASmallDelay) {
  for (const char* server : {"ahead", "length68"}) {
    SCOPED_TRACE(server);
    SntpReply reply;
    DWORD error = 0;
    ASSERT_TRUE(Query(server, &reply, &error));
    const double expected = std::string(server) == "ahead" ? 2.5 : 0.0;
    EXPECT_NEAR(reply.localClockOffset, expected, 0.05);
    // T1 carries random bits below its millisecond, T4 none: up to 1 ms low.
    EXPECT_GE(reply.roundTripDelay, -0.002);
    EXPECT_LT(reply.roundTripDelay, 0.1);
    EXPECT_EQ(reply.stratum, 2);
    EXPECT_EQ(reply.leapIndicator, 0);
  }
}

// Datagrams that are no answer are discarded; when no valid one came before the
// wait ended, the query says so and names the check the last one failed. An
// empty datagram is one of them (too short). An answer that echoes our transmit
// time and refuses ends the query at once, on the full 5 s wait, with the
// check it failed.
TEST_F(Sntp, DatagramsThatAreNoAnswerWaitAndRefusalsEndAtOnce) {
  const struct {
    const char* server;
    SntpReplyCheck check;
    bool refusal;
  } cases[] = {
      {"length47", SntpReplyCheck::kTooShort, false},
      {"empty", SntpReplyCheck::kTooShort, false},
      {"wrong-originate", SntpReplyCheck::kOriginateMismatch, false},
      {"mode3", SntpReplyCheck::kNotServerMode, true},
      {"mode5", SntpReplyCheck::kNotServerMode, true},
      {"kiss", SntpReplyCheck::kBadStratum, true},
      {"stratum16", SntpReplyCheck::kBadStratum, true},
      {"leap3", SntpReplyCheck::kLeapAlarm, true},
      {"zero-transmit", SntpReplyCheck::kZeroTransmit, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    TraceCapture traces;
    SntpReply reply;
    DWORD error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Query(c.server, &reply, &error, c.refusal ? 5000 : kFastTimeoutMs));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.refusal) {
      EXPECT_LT(waited, 0.1);
    } else {
      EXPECT_GE(waited, 0.28);
    }
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_DATA));
    ASSERT_EQ(traces.Lines().size(), 2u);
    EXPECT_EQ(traces.Lines()[0], "Received an invalid reply from the SNTP server, GetLastError returns 13\n");
    EXPECT_EQ(traces.Lines()[1],
              std::string("The last invalid reply failed the check: ") + SntpReplyCheckName(c.check) + "\n");
  }
}

TEST_F(Sntp, SilentServerAndForgedSourceTimeOutAfterTheWait) {
  for (const char* server : {"silent", "another-port"}) {
    SCOPED_TRACE(server);
    TraceCapture traces;
    SntpReply reply;
    DWORD error = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Query(server, &reply, &error));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(error, static_cast<DWORD>(WSAETIMEDOUT));
    EXPECT_GE(waited, 0.28);
    EXPECT_LT(waited, 2.0);
    ASSERT_EQ(traces.Lines().size(), 1u);
    EXPECT_EQ(traces.Lines()[0], "Unable to wait for NTP reply from the SNTP server, GetLastError returns 10060\n");
  }
}

// Windows reports the port-unreachable answer to a datagram as WSAECONNRESET on
// the next receive; Wine lets the wait time out instead.
TEST_F(Sntp, ARefusedDatagramFailsTheQuery) {
  SntpReply reply;
  DWORD error = 0;
  EXPECT_FALSE(Query("nobody", &reply, &error));
  EXPECT_TRUE(error == static_cast<DWORD>(WSAECONNRESET) || error == static_cast<DWORD>(WSAETIMEDOUT)) << error;
  RecordProperty("refused_datagram_error", static_cast<int>(error));
  std::printf("refused datagram: last error %lu (%s)\n", static_cast<unsigned long>(error),
              error == WSAETIMEDOUT ? "a timeout: Wine's" : "as Windows documents");
}

// Writing to the debugger's output changes the last-error value here; a trace,
// which sits between a failing call and the caller's GetLastError, must not.
TEST(Trace, KeepsTheLastErrorThatTheDebuggerOutputChanges) {
  SetLastError(kMarker);
  OutputDebugStringA("velmora: a line for the debugger\n");
  const DWORD afterBareOutput = GetLastError();
  std::printf("OutputDebugStringA: last error %s\n", afterBareOutput == kMarker ? "kept" : "changed");
  RecordProperty("debugger_output_changes_last_error", afterBareOutput == kMarker ? 0 : 1);

  SetLastError(kMarker);
  TRACE("velmora: a trace with the default sink\n");
  EXPECT_EQ(GetLastError(), kMarker);
}

TEST(SntpWithoutStart, SocketCreationFailsWithNotInitialised) {
  CUdpSocket udp;
  SetLastError(kMarker);
  EXPECT_FALSE(udp.Create());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSANOTINITIALISED));
}

// Inside the tests' user namespace the real clock cannot move whatever happens;
// Wine never asks the kernel anyway: a step under half a second "succeeds"
// without a change, a longer one fails with the privilege error, whatever the
// token holds.
TEST(SetSystemClock, WineAcceptsASmallStepAndRefusesALargeOneWithTheTrace) {
  struct Case {
    double step;
    BOOL result;
    DWORD error;
  };
  for (const Case& c : {Case{0.3, TRUE, 0}, Case{2.5, FALSE, ERROR_PRIVILEGE_NOT_HELD}}) {
    SCOPED_TRACE(c.step);
    TraceCapture traces;
    CTimeServerClient client;
    SetLastError(kMarker);
    const BOOL result = client.SetSystemClock(CNtpTimestamp::Now() + c.step);
    const DWORD error = GetLastError();
    EXPECT_EQ(result, c.result);
    if (!c.result) {
      EXPECT_EQ(error, c.error);
      ASSERT_EQ(traces.Lines().size(), 1u);
      EXPECT_EQ(traces.Lines()[0], "Failed in call to set the system time\n");
    } else {
      EXPECT_TRUE(traces.Lines().empty());
    }
  }
}

}  // namespace

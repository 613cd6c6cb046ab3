// The exchange's decision about one datagram, with no socket and no thread:
// every reply is built from the request the exchange would send, with one
// chosen field corrupted, and handed to the step with the times it was seen at.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Sntp.h"
#include "fake_sntp_server.h"

namespace {

using testing_support::SntpScript;

// T1 with random-looking bits below its millisecond, as a request carries.
const CNtpTimestamp kTransmit((static_cast<ULONGLONG>(3918153600u) << 32) | 0x12345u);
constexpr ULONGLONG kTransmitTicks = 1'000'000;
constexpr ULONGLONG kTimeoutMs = 5000;

const char* NextName(SntpNext next) {
  switch (next) {
    case SntpNext::kKeepWaiting: return "keep waiting";
    case SntpNext::kDeadline: return "deadline";
    case SntpNext::kRefused: return "refused";
    case SntpNext::kClockMoved: return "clock moved";
    case SntpNext::kAnswered: return "answered";
  }
  return "?";
}

std::vector<std::uint8_t> CapturedRequest() {
  const SntpRequestPacket request = BuildSntpRequest(kTransmit);
  return std::vector<std::uint8_t>(request.begin(), request.end());
}

TEST(ExchangeStep, TheRequestIsTheClientByteZerosAndTheTransmitTime) {
  std::vector<std::uint8_t> expected(48, 0);
  expected[0] = 0x1B;
  const CNtpTimestamp::NetworkForm wire = kTransmit.ToNetworkOrder();
  std::copy(wire.begin(), wire.end(), expected.begin() + 40);
  EXPECT_EQ(CapturedRequest(), expected);
}

// One row per decision: the reply as the script builds it from the captured
// request, seen `afterMs` after the request on the tick count and that plus
// `clockStepMs` on the system clock.
TEST(ExchangeStep, EachDatagramDecidesWhatTheExchangeDoesNext) {
  struct Case {
    const char* name;
    SntpScript script;
    long long afterMs;
    long long clockStepMs;
    SntpNext next;
    SntpReplyCheck check;
  };
  const long long kAtDeadline = kTimeoutMs;
  const Case cases[] = {
      {"an answer", SntpScript::Normal(2.5), 40, 0, SntpNext::kAnswered, SntpReplyCheck::kAccepted},
      {"an answer of 68 bytes", SntpScript::Length(68), 40, 0, SntpNext::kAnswered, SntpReplyCheck::kAccepted},
      {"an answer seen at the deadline is still taken", SntpScript::Normal(), kAtDeadline, 0, SntpNext::kAnswered,
       SntpReplyCheck::kAccepted},
      {"clock stepped +45 ms: within the margin", SntpScript::Normal(), 2000, 45, SntpNext::kAnswered,
       SntpReplyCheck::kAccepted},
      {"clock stepped -45 ms", SntpScript::Normal(), 2000, -45, SntpNext::kAnswered, SntpReplyCheck::kAccepted},
      {"clock stepped +60 ms", SntpScript::Normal(), 2000, 60, SntpNext::kClockMoved, SntpReplyCheck::kAccepted},
      {"clock stepped -1 hour", SntpScript::Normal(), 2000, -3600'000, SntpNext::kClockMoved,
       SntpReplyCheck::kAccepted},
      // A clock slewed against a tick count that is not (Windows, Wine): at a
      // kernel discipline's 500 ppm over 4.9 s it is taken; at chrony's largest
      // rate, 83,333 ppm, it reads as a step of +0.408 s and is refused.
      {"slewed at 500 ppm for 4.9 s", SntpScript::Normal(), 4900, 2, SntpNext::kAnswered, SntpReplyCheck::kAccepted},
      {"slewed at 83,333 ppm for 4.9 s", SntpScript::Normal(), 4900, 408, SntpNext::kClockMoved,
       SntpReplyCheck::kAccepted},
      // No answer to our request: discarded until the deadline.
      {"empty", SntpScript::Length(0), 40, 0, SntpNext::kKeepWaiting, SntpReplyCheck::kTooShort},
      {"47 bytes", SntpScript::Length(47), 40, 0, SntpNext::kKeepWaiting, SntpReplyCheck::kTooShort},
      {"90 bytes", SntpScript::Length(90), 40, 0, SntpNext::kKeepWaiting, SntpReplyCheck::kTooLong},
      {"originate last bit flipped", SntpScript::WrongOriginate(), 40, 0, SntpNext::kKeepWaiting,
       SntpReplyCheck::kOriginateMismatch},
      {"originate flipped, even with the clock moved", SntpScript::WrongOriginate(), 40, 3600'000,
       SntpNext::kKeepWaiting, SntpReplyCheck::kOriginateMismatch},
      {"originate flipped, 1 ms before the deadline", SntpScript::WrongOriginate(), kAtDeadline - 1, 0,
       SntpNext::kKeepWaiting, SntpReplyCheck::kOriginateMismatch},
      {"originate flipped, at the deadline", SntpScript::WrongOriginate(), kAtDeadline, 0, SntpNext::kDeadline,
       SntpReplyCheck::kOriginateMismatch},
      {"47 bytes, after the deadline", SntpScript::Length(47), kAtDeadline + 900, 0, SntpNext::kDeadline,
       SntpReplyCheck::kTooShort},
      // The server's answer, refusing: the end, deadline or not.
      {"mode 3", SntpScript::Mode(3), 40, 0, SntpNext::kRefused, SntpReplyCheck::kNotServerMode},
      {"mode 5", SntpScript::Mode(5), 40, 0, SntpNext::kRefused, SntpReplyCheck::kNotServerMode},
      {"kiss-o'-death", SntpScript::KissOfDeath(), 40, 0, SntpNext::kRefused, SntpReplyCheck::kBadStratum},
      {"stratum 16", SntpScript::Stratum(16), 40, 0, SntpNext::kRefused, SntpReplyCheck::kBadStratum},
      {"leap indicator 3", SntpScript::Leap(3), 40, 0, SntpNext::kRefused, SntpReplyCheck::kLeapAlarm},
      {"leap indicator 3, with the clock moved", SntpScript::Leap(3), 40, 3600'000, SntpNext::kRefused,
       SntpReplyCheck::kLeapAlarm},
      {"zero transmit time", SntpScript::ZeroTransmit(), 40, 0, SntpNext::kRefused, SntpReplyCheck::kZeroTransmit},
      {"zero transmit time, after the deadline", SntpScript::ZeroTransmit(), kAtDeadline + 1, 0, SntpNext::kRefused,
       SntpReplyCheck::kZeroTransmit},
  };
  const std::vector<std::uint8_t> request = CapturedRequest();
  SntpSentRequest sent;
  sent.transmitTime = kTransmit;
  sent.transmitTicks = kTransmitTicks;
  sent.deadlineTicks = kTransmitTicks + kTimeoutMs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> datagram = testing_support::BuildSntpReply(request, c.script);
    SntpArrival arrival;
    arrival.destinationTicks = kTransmitTicks + static_cast<ULONGLONG>(c.afterMs);
    arrival.destinationTime = kTransmit + static_cast<double>(c.afterMs + c.clockStepMs) / 1000.0;

    const SntpStep step =
        StepSntpExchange(datagram.data(), static_cast<int>(datagram.size()), arrival, sent);
    EXPECT_EQ(step.next, c.next) << "got " << NextName(step.next);
    EXPECT_EQ(step.check, c.check) << "got " << SntpReplyCheckName(step.check);
    if (c.check == SntpReplyCheck::kAccepted) {
      EXPECT_NEAR(step.clockMovedSeconds, static_cast<double>(c.clockStepMs) / 1000.0, 1e-6);
    }
    if (step.next == SntpNext::kAnswered) {
      const double exchange = static_cast<double>(c.afterMs + c.clockStepMs) / 1000.0;
      const double offset = c.script.offsetSeconds;
      EXPECT_EQ(step.reply.originateTime, kTransmit);
      EXPECT_EQ(step.reply.destinationTime, arrival.destinationTime);
      EXPECT_EQ(step.reply.stratum, c.script.stratum);
      EXPECT_EQ(step.reply.leapIndicator, c.script.leap);
      EXPECT_NEAR(step.reply.roundTripDelay, exchange, 1e-6);
      EXPECT_NEAR(step.reply.localClockOffset, offset - exchange / 2, 1e-6);
    } else {
      EXPECT_EQ(step.reply.originateTime.Value(), 0u) << "nothing of it is read";
      EXPECT_EQ(step.reply.transmitTime.Value(), 0u);
    }
  }
}

// A datagram longer than the receive buffer comes as its first 68 bytes and a
// length beyond them: the step reads no byte past the buffer (the sanitizers
// would see it), and a good answer's head does not make it one.
TEST(ExchangeStep, ADatagramLongerThanTheBufferIsNoAnswer) {
  const std::vector<std::uint8_t> answer = testing_support::BuildSntpReply(CapturedRequest(), SntpScript::Length(68));
  const SntpReplyPacket head = [&answer] {
    SntpReplyPacket p{};
    std::copy(answer.begin(), answer.end(), p.begin());
    return p;
  }();
  SntpSentRequest sent;
  sent.transmitTime = kTransmit;
  sent.transmitTicks = kTransmitTicks;
  sent.deadlineTicks = kTransmitTicks + kTimeoutMs;
  SntpArrival arrival;
  arrival.destinationTime = kTransmit + 0.040;
  arrival.destinationTicks = kTransmitTicks + 40;
  for (int length : {kSntpReplySize + 1, 0x7fffffff}) {
    const SntpStep step = StepSntpExchange(head.data(), length, arrival, sent);
    EXPECT_EQ(step.next, SntpNext::kKeepWaiting) << length;
    EXPECT_EQ(step.check, SntpReplyCheck::kTooLong) << length;
  }
}

}  // namespace

// Fuzzes the handling of one SNTP reply: any datagram, handed to the exchange's
// step against a known request and, when it is taken for the answer, read. It must never crash, and
// an accepted reply must keep the invariants the clock relies on: it echoes the
// transmit time we sent, and its delay and offset are those of its own bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Sntp.h"

namespace {

const CNtpTimestamp kSent((static_cast<ULONGLONG>(0xE9A1B2C3u) << 32) | 0x12345678u);
const CNtpTimestamp kDestination((static_cast<ULONGLONG>(0xE9A1B2C3u) << 32) | 0x22345678u);

// The big-endian timestamp at `offset`, read byte by byte.
CNtpTimestamp TimestampAt(const SntpReplyPacket& p, int offset) {
  ULONGLONG value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[offset + i];
  return CNtpTimestamp(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CNtpTimestamp::NetworkForm sent = kSent.ToNetworkOrder();
  const int length = size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);

  // The exchange's step, as QueryServer takes it, seen 62 ms after the request
  // on both clocks, before the deadline and at it.
  SntpSentRequest request;
  request.transmitTime = kSent;
  request.transmitTicks = 1000;
  request.deadlineTicks = 1062;
  SntpArrival arrival;
  arrival.destinationTime = kDestination;
  arrival.destinationTicks = 1062;
  const SntpStep atDeadline = StepSntpExchange(data, length, arrival, request);
  request.deadlineTicks = 6000;
  const SntpStep step = StepSntpExchange(data, length, arrival, request);

  const SntpReplyCheck check = CheckSntpReply(data, length, sent);
  if (SntpReplyCheckName(check) == nullptr) __builtin_trap();
  if (step.check != check || atDeadline.check != check) __builtin_trap();
  // The deadline changes only what happens to a datagram that is no answer.
  switch (step.next) {
    case SntpNext::kAnswered:
      if (check != SntpReplyCheck::kAccepted || atDeadline.next != SntpNext::kAnswered) __builtin_trap();
      break;
    case SntpNext::kRefused:
      if (!IsSntpRefusal(check) || atDeadline.next != SntpNext::kRefused) __builtin_trap();
      break;
    case SntpNext::kKeepWaiting:
      if (check == SntpReplyCheck::kAccepted || IsSntpRefusal(check)) __builtin_trap();
      if (atDeadline.next != SntpNext::kDeadline) __builtin_trap();
      break;
    case SntpNext::kDeadline:
    case SntpNext::kClockMoved:  // both clocks moved alike
      __builtin_trap();
  }
  if (check != SntpReplyCheck::kAccepted) return 0;

  // An accepted datagram fits the receive buffer, which is zeroed before recv.
  if (size > static_cast<std::size_t>(kSntpReplySize)) __builtin_trap();
  SntpReplyPacket packet{};
  std::memcpy(packet.data(), data, size);
  const SntpReply& reply = step.reply;
  if (!(reply.destinationTime == kDestination)) __builtin_trap();

  // Only an echo of our own transmit time is an answer.
  if (!(reply.originateTime == kSent)) __builtin_trap();
  if (std::memcmp(packet.data() + kSntpOriginateOffset, sent.data(), sent.size()) != 0) __builtin_trap();

  // Delay and offset from the reply's own timestamps, nothing else.
  const CNtpTimestamp t1 = TimestampAt(packet, 24);
  const CNtpTimestamp t2 = TimestampAt(packet, 32);
  const CNtpTimestamp t3 = TimestampAt(packet, 40);
  const CNtpTimestamp t4 = kDestination;
  if (!(reply.receiveTime == t2) || !(reply.transmitTime == t3)) __builtin_trap();
  if (reply.roundTripDelay != (t4 - t1) - (t3 - t2)) __builtin_trap();
  if (reply.localClockOffset != ((t2 - t1) + (t3 - t4)) / 2.0) __builtin_trap();
  if (reply.leapIndicator != (packet[0] >> 6) || reply.stratum != packet[1]) __builtin_trap();
  if (!std::isfinite(reply.roundTripDelay) || !std::isfinite(reply.localClockOffset)) __builtin_trap();

  // What the program does next with an accepted reply: correct the clock by the
  // offset and turn the result into calendar time.
  const SYSTEMTIME st = (CNtpTimestamp::Now() + reply.localClockOffset).ToSystemTime();
  if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 || st.wMilliseconds > 999) __builtin_trap();
  return 0;
}

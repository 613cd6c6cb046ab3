// Fuzzes the handling of one SNTP reply: any datagram, read as recv reads it into
// 68 bytes, against a known request. It must never crash, and a reply is accepted
// exactly when it passes every rule, written out again here from the rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Sntp.h"

namespace {

const CNtpTimestamp kSent((static_cast<ULONGLONG>(0xE9A1B2C3u) << 32) | 0x12345678u);
const CNtpTimestamp kDestination((static_cast<ULONGLONG>(0xE9A1B2C3u) << 32) | 0x22345678u);

bool PassesEveryRule(const SntpReplyPacket& p, int length, const CNtpTimestamp::NetworkForm& sent) {
  if (length < 48) return false;
  for (int i = 0; i < 8; ++i) {
    if (p[24 + i] != sent[i]) return false;
  }
  const int mode = p[0] & 7;
  const int leap = p[0] >> 6;
  const int stratum = p[1];
  bool transmitNonZero = false;
  for (int i = 40; i < 48; ++i) transmitNonZero = transmitNonZero || p[i] != 0;
  return mode == 4 && stratum >= 1 && stratum <= 15 && leap != 3 && transmitNonZero;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const CNtpTimestamp::NetworkForm sent = kSent.ToNetworkOrder();
  // recv into a zeroed 68-byte buffer: longer datagrams are cut, shorter leave zeros.
  const int length = size > static_cast<std::size_t>(kSntpReplySize) ? kSntpReplySize : static_cast<int>(size);
  SntpReplyPacket packet{};
  if (length > 0) std::memcpy(packet.data(), data, static_cast<std::size_t>(length));

  const SntpReplyCheck check = CheckSntpReply(packet.data(), length, sent);
  if (SntpReplyCheckName(check) == nullptr) __builtin_trap();
  const bool accepted = check == SntpReplyCheck::kAccepted;
  if (accepted != PassesEveryRule(packet, length, sent)) __builtin_trap();
  if (!accepted) return 0;

  SntpReply reply;
  reply.destinationTime = kDestination;
  ReadSntpReply(packet, reply);
  if (!(reply.originateTime == kSent)) __builtin_trap();
  if (reply.stratum < 1 || reply.stratum > 15 || reply.leapIndicator == 3) __builtin_trap();
  if (!std::isfinite(reply.roundTripDelay) || !std::isfinite(reply.localClockOffset)) __builtin_trap();

  // What the program does next with an accepted reply: correct the clock by the
  // offset and turn the result into calendar time.
  const SYSTEMTIME st = (CNtpTimestamp::Now() + reply.localClockOffset).ToSystemTime();
  if (st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 || st.wDay > 31 || st.wMilliseconds > 999) __builtin_trap();
  return 0;
}

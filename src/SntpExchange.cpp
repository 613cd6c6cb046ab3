// One SNTP exchange: the reply checks, reading a reply, and the query.
#include "Sntp.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "win/random.h"
#include "win/trace.h"

namespace {

constexpr BYTE kSntpModeServer = 4;
constexpr LONG kSntpLeapAlarm = 3;

// Fraction units in one millisecond, rounded down: adding fewer than this to
// a reading of the millisecond clock stays within that millisecond.
constexpr DWORD kFractionUnitsPerMillisecond = 4294967;

// How far the exchange's interval on the system clock (T4 - T1) may stray from
// the same interval on the tick count before the clock counts as moved during
// the exchange. Each interval is the difference of two readings, each to its
// clock's step: 1 ms here, the system timer's tick (about 16 ms by default) on
// Windows, so each interval is off by less than one step. T1 carries under
// 1 ms of random bits, and a clock being slewed runs at most 500 ppm off,
// 2.5 ms over the 5 s wait. 50 ms holds all of that with room to spare; a step
// of the clock by hand or by another program is seconds or more, and one
// under 50 ms would move the offset by under 25 ms.
constexpr double kClockMovedToleranceSeconds = 0.050;

CNtpTimestamp TimestampAt(const BYTE* packet, int offset) {
  CNtpTimestamp::NetworkForm wire;
  std::memcpy(wire.data(), packet + offset, wire.size());
  return CNtpTimestamp(wire);
}

}  // namespace

const char* SntpReplyCheckName(SntpReplyCheck check) {
  switch (check) {
    case SntpReplyCheck::kAccepted: return "accepted";
    case SntpReplyCheck::kTooShort: return "too short";
    case SntpReplyCheck::kTooLong: return "longer than 68 bytes";
    case SntpReplyCheck::kOriginateMismatch: return "originate does not match our transmit time";
    case SntpReplyCheck::kNotServerMode: return "not server mode";
    case SntpReplyCheck::kBadStratum: return "stratum not 1 to 15";
    case SntpReplyCheck::kLeapAlarm: return "leap indicator 3 (server not synchronised)";
    case SntpReplyCheck::kZeroTransmit: return "zero transmit timestamp";
  }
  return "unknown";
}

BOOL IsSntpRefusal(SntpReplyCheck check) {
  switch (check) {
    case SntpReplyCheck::kNotServerMode:
    case SntpReplyCheck::kBadStratum:
    case SntpReplyCheck::kLeapAlarm:
    case SntpReplyCheck::kZeroTransmit:
      return TRUE;
    case SntpReplyCheck::kAccepted:
    case SntpReplyCheck::kTooShort:
    case SntpReplyCheck::kTooLong:
    case SntpReplyCheck::kOriginateMismatch:
      return FALSE;
  }
  return FALSE;
}

// Only an answer to the request we sent may move the clock: a forged datagram
// cannot know our transmit time, and a kiss-o'-death or an unsynchronised
// server's timestamps mean nothing.
SntpReplyCheck CheckSntpReply(const BYTE* datagram, int length,
                              const CNtpTimestamp::NetworkForm& sentTransmit) {
  if (datagram == nullptr || length < kSntpRequestSize) return SntpReplyCheck::kTooShort;
  if (length > kSntpReplySize) return SntpReplyCheck::kTooLong;
  if (std::memcmp(datagram + kSntpOriginateOffset, sentTransmit.data(), sentTransmit.size()) != 0) {
    return SntpReplyCheck::kOriginateMismatch;
  }
  if ((datagram[0] & 0x07) != kSntpModeServer) return SntpReplyCheck::kNotServerMode;
  if (datagram[1] < 1 || datagram[1] > 15) return SntpReplyCheck::kBadStratum;
  if (((datagram[0] & 0xC0) >> 6) == kSntpLeapAlarm) return SntpReplyCheck::kLeapAlarm;
  if (TimestampAt(datagram, kSntpTransmitOffset).Value() == 0) return SntpReplyCheck::kZeroTransmit;
  return SntpReplyCheck::kAccepted;
}

void ReadSntpReply(const SntpReplyPacket& packet, SntpReply& reply) {
  reply.leapIndicator = (packet[0] & 0xC0) >> 6;
  reply.stratum = packet[1];
  reply.originateTime = TimestampAt(packet.data(), kSntpOriginateOffset);
  reply.receiveTime = TimestampAt(packet.data(), kSntpReceiveOffset);
  reply.transmitTime = TimestampAt(packet.data(), kSntpTransmitOffset);

  const CNtpTimestamp& t1 = reply.originateTime;
  const CNtpTimestamp& t2 = reply.receiveTime;
  const CNtpTimestamp& t3 = reply.transmitTime;
  const CNtpTimestamp& t4 = reply.destinationTime;
  reply.roundTripDelay = (t4 - t1) - (t3 - t2);
  // Positive when the local clock is behind the server.
  reply.localClockOffset = ((t2 - t1) + (t3 - t4)) / 2.0;
}

SntpRequestPacket BuildSntpRequest(const CNtpTimestamp& transmitTime) {
  SntpRequestPacket request{};
  request[0] = kSntpClientRequestByte0;
  const CNtpTimestamp::NetworkForm sentTransmit = transmitTime.ToNetworkOrder();
  std::memcpy(request.data() + kSntpTransmitOffset, sentTransmit.data(), sentTransmit.size());
  return request;
}

// A datagram that is no answer to our request (a stale reply, a forgery, a
// broken datagram) is discarded and the wait goes on, so that it cannot hide
// the answer behind it. The answer, the datagram that echoes our transmit
// time, ends the wait whatever it says: a server that refuses (not
// synchronised, a kiss-o'-death) will not answer otherwise, and no one off the
// path can echo the random time we sent. One deadline, on the monotonic clock,
// bounds the whole wait however many datagrams come.
SntpStep StepSntpExchange(const BYTE* datagram, int length, const SntpArrival& arrival,
                          const SntpSentRequest& request) {
  SntpStep step;
  step.check = CheckSntpReply(datagram, length, request.transmitTime.ToNetworkOrder());
  if (step.check == SntpReplyCheck::kAccepted) {
    // The offset rests on T4 - T1 being the time the exchange took; a step of
    // the clock in between would go into it by half.
    const double clockSeconds = arrival.destinationTime - request.transmitTime;
    const double tickSeconds = static_cast<double>(arrival.destinationTicks - request.transmitTicks) / 1000.0;
    step.clockMovedSeconds = clockSeconds - tickSeconds;
    if (std::fabs(step.clockMovedSeconds) > kClockMovedToleranceSeconds) {
      step.next = SntpNext::kClockMoved;
      return step;
    }
    // Accepted, so 48 to 68 bytes; a shorter reply leaves its missing bytes zero.
    SntpReplyPacket packet{};
    std::memcpy(packet.data(), datagram, static_cast<size_t>(length));
    step.reply.destinationTime = arrival.destinationTime;
    ReadSntpReply(packet, step.reply);
    step.next = SntpNext::kAnswered;
    return step;
  }
  if (IsSntpRefusal(step.check)) {
    step.next = SntpNext::kRefused;
  } else {
    // The deadline holds even while datagrams keep coming.
    step.next = arrival.destinationTicks >= request.deadlineTicks ? SntpNext::kDeadline : SntpNext::kKeepWaiting;
  }
  return step;
}

CTimeServerClient::CTimeServerClient()
    : m_dwTimeoutMs(5000), m_hToken(nullptr), m_tokenPrivileges{}, m_bPrivilegeEnabled(FALSE) {}

namespace {

// Deletes the query's socket keeping the last-error value: closing the socket
// must not overwrite the cause of a failure.
struct DeleteKeepingLastError {
  void operator()(CUdpSocket* udp) const {
    const DWORD error = GetLastError();
    delete udp;
    SetLastError(error);
  }
};
using QuerySocket = std::unique_ptr<CUdpSocket, DeleteKeepingLastError>;

// The transmit time of a request, which a reply must echo. The clock reads to
// the millisecond, so the fraction alone would take only 1000 values; the
// bits below the millisecond are random (RFC 5905, section 6, advises random
// non-significant low-order bits), which keeps the time from being guessed by
// whoever forges a reply. The noise stays inside the millisecond the clock
// read, where the true time lies, so it adds no bias to the offset. Without a
// generator the plain reading still makes a valid request.
CNtpTimestamp RequestTransmitTime() {
  const CNtpTimestamp now = CNtpTimestamp::Now();
  DWORD noise = 0;
  if (!RtlGenRandom(&noise, sizeof noise)) noise = 0;
  return CNtpTimestamp(now.Value() + noise % kFractionUnitsPerMillisecond);
}

}  // namespace

// The I/O around StepSntpExchange: the socket, the request, the waits and the
// reads; every decision about a datagram is the step's.
BOOL CTimeServerClient::QueryServer(LPCSTR host, SntpReply& reply, int port) {
  ASSERT(host != nullptr);

  // The socket lives only inside this call; it is deleted on every return
  // below, the last-error value kept.
  QuerySocket udp(new CUdpSocket);

  if (!udp->Create()) {
    TRACE("Failed to create client socket, GetLastError returns: %d\n", static_cast<int>(GetLastError()));
    return FALSE;
  }

  if (!udp->Connect(host, port)) {
    TRACE("Could not connect to the SNTP server %s on port %d, GetLastError returns: %d\n",
          host != nullptr ? host : "(null)", port, static_cast<int>(GetLastError()));
    return FALSE;
  }

  SntpSentRequest sent;
  sent.transmitTime = RequestTransmitTime();
  // T1 again on the tick count: a step of the system clock during the
  // exchange shows as a difference of the two intervals.
  sent.transmitTicks = GetTickCount64();
  const SntpRequestPacket request = BuildSntpRequest(sent.transmitTime);

  if (!udp->Send(request.data(), kSntpRequestSize)) {
    TRACE("Failed in call to send NTP request to the SNTP server, GetLastError returns %d\n",
          static_cast<int>(GetLastError()));
    return FALSE;
  }
  sent.deadlineTicks = GetTickCount64() + m_dwTimeoutMs;

  BOOL invalidSeen = FALSE;
  SntpReplyCheck lastCheck = SntpReplyCheck::kAccepted;
  SntpReplyPacket packet;
  for (BOOL waiting = TRUE; waiting;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < sent.deadlineTicks ? static_cast<DWORD>(sent.deadlineTicks - now) : 0;
    // A wait that fails is reported exactly as a wait that timed out.
    BOOL readable = FALSE;
    if (!udp->IsReadable(&readable, left) || !readable) break;

    // T4 is taken when a datagram is found readable, before it is read.
    SntpArrival arrival;
    arrival.destinationTime = CNtpTimestamp::Now();
    arrival.destinationTicks = GetTickCount64();
    reply.destinationTime = arrival.destinationTime;

    packet.fill(0);
    const int received = udp->Receive(packet.data(), kSntpReplySize);
    if (received == SOCKET_ERROR && GetLastError() != static_cast<DWORD>(WSAEMSGSIZE)) {
      TRACE("Unable to read reply from the SNTP server, GetLastError returns %d\n",
            static_cast<int>(GetLastError()));
      return FALSE;
    }
    // Longer than the buffer: recv filled it with the start and failed with
    // WSAEMSGSIZE; the rest of that datagram is gone.
    const int length = received == SOCKET_ERROR ? kSntpReplySize + 1 : received;
    const SntpStep step = StepSntpExchange(packet.data(), length, arrival, sent);
    switch (step.next) {
      case SntpNext::kAnswered:
        reply = step.reply;
        return TRUE;
      case SntpNext::kClockMoved:
        TRACE("The system clock was moved by %+.3f s during the exchange with the SNTP server, "
              "so its reply is not used, GetLastError returns %d\n",
              step.clockMovedSeconds, static_cast<int>(ERROR_INVALID_DATA));
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      case SntpNext::kKeepWaiting:
      case SntpNext::kDeadline:
      case SntpNext::kRefused:
        invalidSeen = TRUE;
        lastCheck = step.check;
        waiting = step.next == SntpNext::kKeepWaiting;
        break;
    }
  }

  if (invalidSeen) {
    TRACE("Received an invalid reply from the SNTP server, GetLastError returns %d\n",
          static_cast<int>(ERROR_INVALID_DATA));
    TRACE("The last invalid reply failed the check: %s\n", SntpReplyCheckName(lastCheck));
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  TRACE("Unable to wait for NTP reply from the SNTP server, GetLastError returns %d\n", WSAETIMEDOUT);
  SetLastError(WSAETIMEDOUT);
  return FALSE;
}

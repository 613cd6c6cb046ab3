#include "Sntp.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "win/random.h"
#include "win/trace.h"

// ---- Time values ---------------------------------------------------------

namespace {

// Julian day numbers count from this offset in both calendar conversions.
constexpr LONG kDayNumberEpoch = 1721119;

// One second in fraction units, for fractions to seconds or milliseconds and
// seconds to fractions: 2^32 - 1, not 2^32.
constexpr double kFractionDivisor = 4294967295.0;
// Rounded to double once; fractions are multiplied by it, never divided.
constexpr double kSecondsPerFractionUnit = 1.0 / kFractionDivisor;
constexpr double kMillisecondsPerFractionUnit = 1000.0 / kFractionDivisor;

// Seconds from 1900 of 1970-01-01 00:00:00 UTC, where ToSystemTime divides the
// two eras it reads: seconds from here up are era 0 (1970-01-01 to 2036-02-07
// 06:28:15), seconds below it era 1 (2036-02-07 06:28:16 to 2106-02-07 06:28:15).
// The era is in no packet, so it must be guessed from a window of 2^32 seconds;
// this one starts at the Unix epoch, before which the Linux clock cannot be set
// and no server's time lies. Every time the clock can take from 1970 on then
// converts exactly, and 1900 to 1969, which no clock here holds, is the only
// span that reads differently (RFC 4330 section 3 draws the same kind of line,
// at 1968).
constexpr ULONGLONG kEraPivotSeconds = 2208988800;
constexpr ULONGLONG kSecondsPerEra = 1ull << 32;

// Milliseconds to fractions is a lookup, not arithmetic.
constexpr DWORD kMillisecondFractions[1000] = {
#include "SntpMillisecondTable.inc"
};

}  // namespace

// Algorithm 199 of the Collected Algorithms of the ACM; every Gregorian date
// from year 1 to 9999. Divisions truncate toward zero.
LONG DayNumberFromDate(WORD year, WORD month, WORD day) {
  LONG m;
  LONG y;
  if (month > 2) {
    m = month - 3;
    y = year;
  } else {
    m = month + 9;
    y = year - 1;
  }
  const LONG c = y / 100;
  const LONG ya = y - 100 * c;
  return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * m + 2) / 5 + day + kDayNumberEpoch;
}

// The inverse of DayNumberFromDate. The intermediates are kept in 64 bits so that
// no day number, however far out of range, overflows; within the range of the
// calendar the results are those of 32-bit arithmetic.
void DateFromDayNumber(LONG dayNumber, WORD* year, WORD* month, WORD* day) {
  long long j = static_cast<long long>(dayNumber) - kDayNumberEpoch;
  long long y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  long long d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  long long m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  *year = static_cast<WORD>(y);
  *month = static_cast<WORD>(m);
  *day = static_cast<WORD>(d);
}

DWORD MillisecondsToFraction(WORD milliseconds) {
  ASSERT(milliseconds <= 999);
  // Dismissed: the largest millisecond there is.
  return kMillisecondFractions[milliseconds <= 999 ? milliseconds : 999];
}

// Rounds half up; fractions from 0xFFDF3B64 upward give 1000.
DWORD FractionToMilliseconds(DWORD fraction) {
  return static_cast<DWORD>(static_cast<long long>(fraction * kMillisecondsPerFractionUnit + 0.5));
}

double FractionToSeconds(DWORD fraction) { return fraction * kSecondsPerFractionUnit; }

CNtpTimestamp::CNtpTimestamp(const SYSTEMTIME& st) {
  const LONG days = DayNumberFromDate(st.wYear, st.wMonth, st.wDay) - kJulianDay1900;
  ASSERT(days >= 0);
  long long secs = days;
  secs = secs * 24 + st.wHour;
  secs = secs * 60 + st.wMinute;
  secs = secs * 60 + st.wSecond;
  // A time before 1900 has no seconds since 1900; one from 2106-02-07 06:28:16 on
  // (the pivot in era 1) would read back as 1970 onward. A negative count fails
  // as well, compared unsigned.
  ASSERT(static_cast<ULONGLONG>(secs) < kSecondsPerEra + kEraPivotSeconds);
  // The shift keeps the seconds modulo 2^32: an era-1 time holds its seconds since
  // the wrap, as on the wire. Dismissed, the same holds for any count.
  m_value = (static_cast<ULONGLONG>(secs) << 32) + MillisecondsToFraction(st.wMilliseconds);
}

CNtpTimestamp::CNtpTimestamp(const NetworkForm& wire) {
  u_long words[2];
  std::memcpy(words, wire.data(), sizeof words);
  m_value = (static_cast<ULONGLONG>(ntohl(words[0])) << 32) + ntohl(words[1]);
}

CNtpTimestamp CNtpTimestamp::Now() {
  SYSTEMTIME st;
  GetSystemTime(&st);
  return CNtpTimestamp(st);
}

SYSTEMTIME CNtpTimestamp::ToSystemTime() const {
  SYSTEMTIME st{};
  DWORD milliseconds = FractionToMilliseconds(Fraction());
  // The era: see kEraPivotSeconds.
  ULONGLONG s = Seconds();
  if (s < kEraPivotSeconds) s += kSecondsPerEra;
  // 1000 ms does not fit the record: carry into the next whole second. Counted in
  // 64 bits, so the last second of era 0 carries into 2036-02-07 06:28:16.
  if (milliseconds >= 1000) {
    milliseconds = 0;
    s += 1;
  }
  st.wSecond = static_cast<WORD>(s % 60);
  s /= 60;
  st.wMinute = static_cast<WORD>(s % 60);
  s /= 60;
  st.wHour = static_cast<WORD>(s % 24);
  const ULONGLONG days = s / 24;
  const LONG j = static_cast<LONG>(days + kJulianDay1900);
  st.wDayOfWeek = static_cast<WORD>((j + 1) % 7);  // 1900-01-01 was a Monday
  DateFromDayNumber(j, &st.wYear, &st.wMonth, &st.wDay);
  st.wMilliseconds = static_cast<WORD>(milliseconds);
  return st;
}

CNtpTimestamp::NetworkForm CNtpTimestamp::ToNetworkOrder() const {
  const u_long words[2] = {htonl(Seconds()), htonl(Fraction())};
  NetworkForm wire;
  std::memcpy(wire.data(), words, sizeof words);
  return wire;
}

namespace {

double SecondsOf(ULONGLONG d) {
  return static_cast<double>(static_cast<DWORD>(d >> 32)) + FractionToSeconds(static_cast<DWORD>(d));
}

}  // namespace

// RFC 5905 section 6: the difference of two timestamps is taken in two's
// complement modulo 2^64, whatever their eras, and is right whenever they lie
// less than 2^31 s (68 years) apart. Within that reach this is the magnitude of
// the nearer way round the era, with its sign; exactly half the era apart, the
// unsigned order of the values decides, so that a - b is always -(b - a).
double operator-(const CNtpTimestamp& a, const CNtpTimestamp& b) {
  constexpr ULONGLONG kHalf = 1ull << 63;
  const ULONGLONG d = a.m_value - b.m_value;
  if (d > kHalf || (d == kHalf && a.m_value < b.m_value)) return -SecondsOf(b.m_value - a.m_value);
  return SecondsOf(d);
}

CNtpTimestamp operator+(const CNtpTimestamp& a, double seconds) {
  const double magnitude = seconds < 0 ? -seconds : seconds;
  double whole = 0.0;
  const double frac = std::modf(magnitude, &whole);
  // Only the low 32 bits of the whole seconds survive the shift into the high
  // half, so reducing them first changes no result and keeps every conversion in
  // range. A value that is not a number moves nothing.
  ULONGLONG increment = 0;
  if (std::isfinite(magnitude)) {
    const auto low = static_cast<ULONGLONG>(std::fmod(whole, 4294967296.0));
    increment = (low << 32) + static_cast<ULONGLONG>(static_cast<long long>(frac * kFractionDivisor));
  }
  return CNtpTimestamp(seconds < 0 ? a.m_value - increment : a.m_value + increment);
}

// ---- The datagram socket -------------------------------------------------

BOOL CUdpSocket::Create() {
  m_socket = socket(AF_INET, SOCK_DGRAM, 0);
  return m_socket != INVALID_SOCKET;
}

BOOL CUdpSocket::Connect(LPCSTR host, int port) {
  ASSERT(m_socket != INVALID_SOCKET);
  sockaddr_in peer;
  std::memset(&peer, 0, sizeof peer);
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<u_short>(port));

  // 255.255.255.255 reads as INADDR_NONE too, so it goes to the resolver.
  peer.sin_addr.s_addr = inet_addr(host);
  if (peer.sin_addr.s_addr == INADDR_NONE) {
    const hostent* entry = gethostbyname(host);
    if (entry == nullptr) return FALSE;  // the resolver's error stays
    if (entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
      SetLastError(WSANO_DATA);
      return FALSE;
    }
    std::memcpy(&peer.sin_addr, entry->h_addr_list[0], sizeof peer.sin_addr);
  }
  return connect(m_socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

BOOL CUdpSocket::Send(const void* buffer, int length) {
  ASSERT(m_socket != INVALID_SOCKET);
  return send(m_socket, static_cast<const char*>(buffer), length, 0) != SOCKET_ERROR;
}

int CUdpSocket::Receive(void* buffer, int length) {
  ASSERT(m_socket != INVALID_SOCKET);
  return recv(m_socket, static_cast<char*>(buffer), length, 0);
}

BOOL CUdpSocket::IsReadable(BOOL* readable, DWORD timeoutMs) {
  timeval timeout;
  timeout.tv_sec = static_cast<long>(timeoutMs / 1000);
  timeout.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
  fd_set readSet;
  FD_ZERO(&readSet);
  FD_SET(m_socket, &readSet);
  const int result = select(0, &readSet, nullptr, nullptr, &timeout);
  if (result == SOCKET_ERROR) return FALSE;  // `readable` is left alone
  *readable = result != 0;
  return TRUE;
}

void CUdpSocket::Close() {
  if (m_socket != INVALID_SOCKET) {
    const int result = closesocket(m_socket);
    ASSERT(result != SOCKET_ERROR);
    (void)result;
  }
  m_socket = INVALID_SOCKET;
}

// ---- One SNTP exchange ---------------------------------------------------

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

  SntpRequestPacket request{};
  request[0] = kSntpClientRequestByte0;
  const CNtpTimestamp transmitTime = RequestTransmitTime();
  // T1 again on the tick count, which no one sets: a step of the system clock
  // during the exchange shows as a difference of the two intervals.
  const ULONGLONG transmitTicks = GetTickCount64();
  const CNtpTimestamp::NetworkForm sentTransmit = transmitTime.ToNetworkOrder();
  std::memcpy(request.data() + kSntpTransmitOffset, sentTransmit.data(), sentTransmit.size());

  if (!udp->Send(request.data(), kSntpRequestSize)) {
    TRACE("Failed in call to send NTP request to the SNTP server, GetLastError returns %d\n",
          static_cast<int>(GetLastError()));
    return FALSE;
  }

  // A datagram that is no answer to our request (a stale reply, a forgery, a
  // broken datagram) is discarded and the wait goes on, so that it cannot hide
  // the answer behind it. The answer, the datagram that echoes our transmit
  // time, ends the wait whatever it says: a server that refuses (not
  // synchronised, a kiss-o'-death) will not answer otherwise, and no one off
  // the path can echo the random time we sent. One deadline, on the monotonic
  // clock, bounds the whole wait however many datagrams come.
  const ULONGLONG deadline = GetTickCount64() + m_dwTimeoutMs;
  BOOL invalidSeen = FALSE;
  SntpReplyCheck lastCheck = SntpReplyCheck::kAccepted;
  SntpReplyPacket packet;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    // A wait that fails is reported exactly as a wait that timed out.
    BOOL readable = FALSE;
    if (!udp->IsReadable(&readable, left) || !readable) break;

    // T4 is taken when a datagram is found readable, before it is read.
    reply.destinationTime = CNtpTimestamp::Now();
    const ULONGLONG destinationTicks = GetTickCount64();

    packet.fill(0);  // a shorter reply leaves its missing bytes zero
    const int received = udp->Receive(packet.data(), kSntpReplySize);
    if (received == SOCKET_ERROR && GetLastError() != static_cast<DWORD>(WSAEMSGSIZE)) {
      TRACE("Unable to read reply from the SNTP server, GetLastError returns %d\n",
            static_cast<int>(GetLastError()));
      return FALSE;
    }
    // Longer than the buffer: recv filled it with the start and failed with
    // WSAEMSGSIZE; the rest of that datagram is gone.
    lastCheck = received == SOCKET_ERROR ? SntpReplyCheck::kTooLong
                                         : CheckSntpReply(packet.data(), received, sentTransmit);
    if (lastCheck == SntpReplyCheck::kAccepted) {
      // The offset rests on T4 - T1 being the time the exchange took; a step
      // of the clock in between would go into it by half.
      const double clockSeconds = reply.destinationTime - transmitTime;
      const double tickSeconds = static_cast<double>(destinationTicks - transmitTicks) / 1000.0;
      const double movedSeconds = clockSeconds - tickSeconds;
      if (std::fabs(movedSeconds) > kClockMovedToleranceSeconds) {
        TRACE("The system clock was moved by %+.3f s during the exchange with the SNTP server, "
              "so its reply is not used, GetLastError returns %d\n",
              movedSeconds, static_cast<int>(ERROR_INVALID_DATA));
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
      }
      ReadSntpReply(packet, reply);
      return TRUE;
    }
    invalidSeen = TRUE;
    // The server answered and refused: nothing else is coming.
    if (IsSntpRefusal(lastCheck)) break;
    // The deadline holds even while datagrams keep coming.
    if (GetTickCount64() >= deadline) break;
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

// ---- Setting the system clock --------------------------------------------

// The clock is set in UTC with the system-time privilege enabled for that one
// call only; RestoreClockPrivilege runs after every EnableClockPrivilege,
// whatever happened in between.
BOOL CTimeServerClient::SetSystemClock(const CNtpTimestamp& timestamp) {
  BOOL result = FALSE;
  if (EnableClockPrivilege()) {
    const SYSTEMTIME st = timestamp.ToSystemTime();
    result = SetSystemTime(&st);
    if (!result) TRACE("Failed in call to set the system time\n");
  }
  // Disabling the privilege succeeds with a fresh last-error value; keep the
  // cause of a failure for the caller.
  const DWORD error = GetLastError();
  RestoreClockPrivilege();
  SetLastError(error);
  return result;
}

BOOL CTimeServerClient::EnableClockPrivilege() {
  const BOOL opened =
      OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &m_hToken);
  m_bPrivilegeEnabled = FALSE;
  if (!opened) {
    // A system without privileges: the clock is set without any privilege work.
    if (GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
      SetLastError(0);
      return TRUE;
    }
    TRACE("Failed to get Adjust priviledge token\n");
    return FALSE;
  }

  std::memset(&m_tokenPrivileges, 0, sizeof(m_tokenPrivileges));
  if (!LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &m_tokenPrivileges.Privileges[0].Luid)) {
    TRACE("Failed in callup to lookup priviledge\n");
    CloseHandle(m_hToken);
    return FALSE;
  }

  m_tokenPrivileges.PrivilegeCount = 1;
  m_tokenPrivileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  m_bPrivilegeEnabled = TRUE;
  // A token without the privilege still adjusts successfully (the privilege is
  // then not assigned); that shows only as a failing SetSystemTime.
  const BOOL adjusted =
      AdjustTokenPrivileges(m_hToken, FALSE, &m_tokenPrivileges, 0, nullptr, nullptr);
  if (!adjusted) TRACE("Failed to adjust SetTime priviledge\n");
  return adjusted;
}

void CTimeServerClient::RestoreClockPrivilege() {
  if (!m_bPrivilegeEnabled) return;
  // Always disabled, not returned to an earlier state.
  m_tokenPrivileges.Privileges[0].Attributes = 0;
  if (!AdjustTokenPrivileges(m_hToken, FALSE, &m_tokenPrivileges, 0, nullptr, nullptr)) {
    TRACE("Failed to reset SetTime priviledge\n");
  }
  CloseHandle(m_hToken);
}

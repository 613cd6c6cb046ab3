// Time values and the network time client: the NTP timestamp with its calendar
// arithmetic, the datagram socket, one SNTP exchange, and setting the clock.
#pragma once

#include <array>
#include <cstdint>

#include "afx/object.h"
#include "win/security.h"
#include "win/systime.h"
#include "win/types.h"
#include "win/winsock.h"

// ---- Time values ---------------------------------------------------------

// Julian day number of 1900-01-01, the NTP epoch.
constexpr LONG kJulianDay1900 = 2415021;

// The Julian day number of a Gregorian date (month 1 = January), and back; both
// hold for every date from year 1 to 9999.
LONG DayNumberFromDate(WORD year, WORD month, WORD day);
void DateFromDayNumber(LONG dayNumber, WORD* year, WORD* month, WORD* day);
// Milliseconds 0 to 999 to a fraction of a second in units of 2^-32 s, from a
// table rounded to the nearest unit (entry 500 is 0x80000000).
DWORD MillisecondsToFraction(WORD milliseconds);
// A fraction to whole milliseconds, rounded half up; 1000 for fractions from
// 0xFFDF3B64 up, which the caller carries into the next second.
DWORD FractionToMilliseconds(DWORD fraction);
// A fraction to seconds, 0 to just under 1 (one second is 2^32 - 1 units here).
double FractionToSeconds(DWORD fraction);

// An instant as NTP counts it: unsigned 64 bits, whole seconds since
// 1900-01-01 00:00:00 UTC in the high half, the fraction of a second in the low.
// The seconds are held modulo 2^32, as they travel on the wire: they wrap to 0 on
// 2036-02-07 06:28:16 UTC, when NTP era 1 begins, and the era is written neither
// in the value nor in a packet (RFC 5905 section 6). ToSystemTime tells the eras
// apart; differences are taken modulo the era, so they hold across the wrap.
class CNtpTimestamp {
 public:
  using NetworkForm = std::array<BYTE, 8>;

  CNtpTimestamp() = default;
  // A UTC calendar time from 1900-01-01 to 2106-02-07 06:28:15.999 (eras 0 and 1),
  // as its seconds modulo 2^32.
  explicit CNtpTimestamp(const SYSTEMTIME& st);
  explicit CNtpTimestamp(const NetworkForm& wire);
  explicit CNtpTimestamp(ULONGLONG value) : m_value(value) {}

  // The system clock (UTC) now, to its millisecond.
  static CNtpTimestamp Now();

  // UTC calendar time from 1970-01-01 00:00:00 to 2106-02-07 06:28:15: seconds
  // from 2208988800 (1970) up are era 0, those below it era 1 (from 2036-02-07
  // 06:28:16 on).
  SYSTEMTIME ToSystemTime() const;
  // The 8 bytes as they travel: seconds then fraction, each big-endian.
  NetworkForm ToNetworkOrder() const;

  ULONGLONG Value() const { return m_value; }
  DWORD Seconds() const { return static_cast<DWORD>(m_value >> 32); }
  DWORD Fraction() const { return static_cast<DWORD>(m_value); }

  // a - b in seconds; negative when a is earlier. The signed difference of the two
  // values modulo 2^64, so right whenever the two lie less than 68 years apart,
  // also when one is before the 2036 wrap and the other after it.
  friend double operator-(const CNtpTimestamp& a, const CNtpTimestamp& b);
  // a + seconds (may be negative); wraps within the era.
  friend CNtpTimestamp operator+(const CNtpTimestamp& a, double seconds);

  friend bool operator==(const CNtpTimestamp&, const CNtpTimestamp&) = default;

 private:
  ULONGLONG m_value = 0;
};

// ---- The datagram socket -------------------------------------------------

// Owns one datagram socket connected to a single peer; closed when destroyed.
// A call that fails leaves the cause in the last-error value.
class CUdpSocket {
 public:
  CUdpSocket() = default;
  ~CUdpSocket() { Close(); }
  CUdpSocket(const CUdpSocket&) = delete;
  CUdpSocket& operator=(const CUdpSocket&) = delete;

  // Opens the socket (IPv4, datagrams). Windows Sockets must be started.
  BOOL Create();
  // Connects to host (a dotted address, else a name for the resolver) at port
  // (host byte order). Once connected, only that peer's datagrams arrive.
  BOOL Connect(LPCSTR host, int port);
  BOOL Send(const void* buffer, int length);
  // Reads one datagram into buffer: its length, or SOCKET_ERROR (WSAEMSGSIZE
  // when it was longer than length and the rest is lost).
  int Receive(void* buffer, int length);
  // Waits up to timeoutMs for a datagram (or an error to collect, which the
  // next Receive reports). TRUE with *readable saying whether one is waiting;
  // FALSE when the wait itself failed, *readable untouched.
  BOOL IsReadable(BOOL* readable, DWORD timeoutMs);
  void Close();

 private:
  SOCKET m_socket = INVALID_SOCKET;
};

// ---- One SNTP exchange ---------------------------------------------------

// One NTP version 3 message, as RFC 4330 lays it out; all fields big-endian.
//
//   0                   1                   2                   3
//   0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1 2 3 4 5 6 7 8 9 0 1
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+
//  |LI | VN  |Mode |    Stratum    |     Poll      |   Precision   |   0
//  |                          Root Delay                           |   4
//  |                       Root Dispersion                         |   8
//  |                     Reference Identifier                      |  12
//  |                   Reference Timestamp (64)                    |  16
//  |                   Originate Timestamp (64)                    |  24  T1
//  |                    Receive Timestamp (64)                     |  32  T2
//  |                    Transmit Timestamp (64)                    |  40  T3
//  |                 Key Identifier (optional, 32)                 |  48
//  |                 Message Digest (optional, 128)                |  52
//  +-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+  68
//
// The request is the first 48 bytes: 0x1B (leap 0, version 3, mode 3 = client),
// zeros, and our transmit time. A reply is read into all 68.
constexpr int kSntpRequestSize = 48;
constexpr int kSntpReplySize = 68;
constexpr int kSntpOriginateOffset = 24;
constexpr int kSntpReceiveOffset = 32;
constexpr int kSntpTransmitOffset = 40;
constexpr BYTE kSntpClientRequestByte0 = 0x1B;

using SntpRequestPacket = std::array<BYTE, kSntpRequestSize>;
using SntpReplyPacket = std::array<BYTE, kSntpReplySize>;

struct SntpReply {
  LONG leapIndicator = 0;
  LONG stratum = 0;
  CNtpTimestamp originateTime;    // T1, the request's transmit time echoed back
  CNtpTimestamp receiveTime;      // T2, when the server received the request
  CNtpTimestamp transmitTime;     // T3, when the server sent the reply
  CNtpTimestamp destinationTime;  // T4, when the reply was found readable here
  double roundTripDelay = 0.0;    // seconds: (T4 - T1) - (T3 - T2)
  double localClockOffset = 0.0;  // seconds: ((T2 - T1) + (T3 - T4)) / 2, positive when
                                  // the local clock is behind the server
};

// Why a datagram from the server is, or is not, an answer to our request
// (RFC 4330 section 5). Checked in this order; the first failing check is named.
// The first three decide whether the datagram answers our request at all; one
// that passes them echoes our transmit time, which only the server that got the
// request can know, so it is the server's answer, and the checks after them say
// whether that answer can be used.
enum class SntpReplyCheck {
  kAccepted,
  kTooShort,           // fewer than 48 bytes
  kTooLong,            // more than the 68 bytes of the receive buffer
  kOriginateMismatch,  // originate timestamp is not, bit for bit, our transmit time
  // From here on the datagram is the server's answer, and a refusal.
  kNotServerMode,      // mode is not 4 (server)
  kBadStratum,         // stratum 0 (kiss-o'-death, unsynchronised) or above 15
  kLeapAlarm,          // leap indicator 3: the server's clock is not synchronised
  kZeroTransmit,       // transmit timestamp is zero
};
const char* SntpReplyCheckName(SntpReplyCheck check);
// TRUE when a datagram that failed `check` still echoed our transmit time: the
// server answered, and refused (not synchronised, a kiss-o'-death, a broken
// reply), so there is nothing more to wait for.
BOOL IsSntpRefusal(SntpReplyCheck check);

// Checks a datagram of `length` bytes against the transmit time we sent. Pure;
// reads at most min(length, 68) bytes of `datagram`.
SntpReplyCheck CheckSntpReply(const BYTE* datagram, int length,
                              const CNtpTimestamp::NetworkForm& sentTransmit);

// Takes leap indicator, stratum and T1..T3 from a reply buffer and computes delay
// and offset with the destination time already in `reply`.
void ReadSntpReply(const SntpReplyPacket& packet, SntpReply& reply);

// The 48 bytes of a request stamped with `transmitTime`: 0x1B, zeros, the time.
SntpRequestPacket BuildSntpRequest(const CNtpTimestamp& transmitTime);

// The request as the exchange sent it, which every datagram is weighed against.
struct SntpSentRequest {
  CNtpTimestamp transmitTime;   // T1 as sent, random bits below its millisecond
  ULONGLONG transmitTicks = 0;  // T1 again on the tick count, which no one sets
  ULONGLONG deadlineTicks = 0;  // on the tick count: the wait for an answer ends here
};

// When a datagram was found readable, before it was read: T4 on both clocks.
struct SntpArrival {
  CNtpTimestamp destinationTime;
  ULONGLONG destinationTicks = 0;
};

// What the exchange does after a datagram.
enum class SntpNext {
  kKeepWaiting,  // no answer to our request: discarded, the wait goes on
  kDeadline,     // no answer, and it came at or after the deadline: the wait ends
  kRefused,      // the server's answer, refusing: nothing more is coming
  kClockMoved,   // the answer, but the system clock was moved during the exchange
  kAnswered,     // the answer, usable: `reply` holds it
};

struct SntpStep {
  SntpNext next = SntpNext::kKeepWaiting;
  SntpReplyCheck check = SntpReplyCheck::kAccepted;  // the datagram's
  // For an answer: the exchange's interval on the system clock (T4 - T1) less
  // the same interval on the tick count; positive when the clock was stepped
  // forwards meanwhile.
  double clockMovedSeconds = 0.0;
  SntpReply reply;  // kAnswered only
};

// One step of the exchange: the datagram of `length` bytes that arrived as
// `arrival` says, weighed against the request sent. A datagram longer than the
// 68-byte receive buffer comes with any length above 68 and its first 68 bytes.
// Pure: no socket, no clock; reads at most min(length, 68) bytes of `datagram`.
SntpStep StepSntpExchange(const BYTE* datagram, int length, const SntpArrival& arrival,
                          const SntpSentRequest& request);

class CTimeServerClient : public CObject {
 public:
  CTimeServerClient();

  // One exchange with the server at host:port. Windows Sockets must be started.
  // One request; datagrams that are no answer to it (too short, too long, or
  // not echoing our transmit time) are discarded, and the first that is one
  // ends the exchange: it fills `reply` when it passes every check
  // (CheckSntpReply), and is refused at once when it does not. The wait for it
  // ends m_dwTimeoutMs after the request was sent, however many datagrams came.
  // FALSE with the cause in the last-error value: WSAETIMEDOUT when nothing
  // came; ERROR_INVALID_DATA for a refused answer, when only datagrams that
  // are no answer came, or when the system clock was moved during the exchange
  // (its interval on the clock and on the tick count differ), which would
  // corrupt the offset by half the move. No socket stays open.
  BOOL QueryServer(LPCSTR host, SntpReply& reply, int port);
  // Steps the system clock (UTC) to the timestamp's calendar time, with the
  // system-time privilege enabled for that one call and disabled again before
  // it returns, whatever happened. FALSE with the cause in the last-error value
  // (ERROR_PRIVILEGE_NOT_HELD when the account may not set the clock); the
  // clock is then untouched.
  BOOL SetSystemClock(const CNtpTimestamp& timestamp);

  DWORD m_dwTimeoutMs;  // the wait for an answer, from the request on

 protected:
  // Opens the process token and enables the privilege in it. Where the system
  // has no privileges (ERROR_CALL_NOT_IMPLEMENTED) TRUE with nothing to undo.
  // A token that lacks the privilege still enables "successfully"; that shows
  // only as a failing SetSystemTime.
  BOOL EnableClockPrivilege();
  // Called after every EnableClockPrivilege; when that got as far as the
  // adjustment, disables the privilege and closes the token.
  void RestoreClockPrivilege();

  HANDLE m_hToken;                     // open only inside SetSystemClock
  TOKEN_PRIVILEGES m_tokenPrivileges;  // the one entry: SeSystemtimePrivilege
  BOOL m_bPrivilegeEnabled;            // the adjustment was tried: restore it
};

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

LONG DayNumberFromDate(WORD year, WORD month, WORD day);
void DateFromDayNumber(LONG dayNumber, WORD* year, WORD* month, WORD* day);
DWORD MillisecondsToFraction(WORD milliseconds);
DWORD FractionToMilliseconds(DWORD fraction);
double FractionToSeconds(DWORD fraction);

// An instant as NTP counts it: unsigned 64 bits, whole seconds since
// 1900-01-01 00:00:00 UTC in the high half, the fraction of a second in the low.
class CNtpTimestamp {
 public:
  using NetworkForm = std::array<BYTE, 8>;

  CNtpTimestamp() = default;
  explicit CNtpTimestamp(const SYSTEMTIME& st);
  explicit CNtpTimestamp(const NetworkForm& wire);
  explicit CNtpTimestamp(ULONGLONG value) : m_value(value) {}

  static CNtpTimestamp Now();

  SYSTEMTIME ToSystemTime() const;
  NetworkForm ToNetworkOrder() const;

  ULONGLONG Value() const { return m_value; }
  DWORD Seconds() const { return static_cast<DWORD>(m_value >> 32); }
  DWORD Fraction() const { return static_cast<DWORD>(m_value); }

  // a - b in seconds; negative when a is earlier.
  friend double operator-(const CNtpTimestamp& a, const CNtpTimestamp& b);
  // a + seconds (may be negative); wraps within the era.
  friend CNtpTimestamp operator+(const CNtpTimestamp& a, double seconds);

  friend bool operator==(const CNtpTimestamp&, const CNtpTimestamp&) = default;

 private:
  ULONGLONG m_value = 0;
};

// ---- The datagram socket -------------------------------------------------

// Owns one datagram socket connected to a single peer.
class CUdpSocket {
 public:
  CUdpSocket() = default;
  ~CUdpSocket() { Close(); }
  CUdpSocket(const CUdpSocket&) = delete;
  CUdpSocket& operator=(const CUdpSocket&) = delete;

  BOOL Create();
  BOOL Connect(LPCSTR host, int port);
  BOOL Send(const void* buffer, int length);
  int Receive(void* buffer, int length);
  BOOL IsReadable(BOOL* readable, DWORD timeoutMs);
  void Close();

 private:
  SOCKET m_socket = INVALID_SOCKET;
};

// ---- One SNTP exchange ---------------------------------------------------

struct SntpReply {
  LONG leapIndicator = 0;
  LONG stratum = 0;
  CNtpTimestamp originateTime;    // T1, the request's transmit time echoed back
  CNtpTimestamp receiveTime;      // T2, when the server received the request
  CNtpTimestamp transmitTime;     // T3, when the server sent the reply
  CNtpTimestamp destinationTime;  // T4, when the reply was found readable here
  double roundTripDelay = 0.0;    // seconds: (T4 - T1) - (T3 - T2)
  double localClockOffset = 0.0;  // seconds, positive when the local clock is behind
};

class CTimeServerClient : public CObject {
 public:
  CTimeServerClient();

  BOOL QueryServer(LPCSTR host, SntpReply& reply, int port);
  BOOL SetSystemClock(const CNtpTimestamp& timestamp);

  DWORD m_dwTimeoutMs;

 protected:
  BOOL EnableClockPrivilege();
  void RestoreClockPrivilege();

  HANDLE m_hToken;
  TOKEN_PRIVILEGES m_tokenPrivileges;
  BOOL m_bPrivilegeEnabled;
};

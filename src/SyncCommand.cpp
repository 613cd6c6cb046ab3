// The synchronise command, shared by the window and the console program.
#include "SyncCommand.h"

#include "win/systime.h"
#include "win/trace.h"
#include "win/winsock.h"

namespace {

// The exchange is written for Windows Sockets 1.1 and asks the standard port.
constexpr WORD kWinsockVersion = MAKEWORD(1, 1);
constexpr int kSntpPort = 123;

// A local time record as label 1003 shows it, without the line feed.
CString LocalTimeText(const SYSTEMTIME& st) {
  CString text;
  text.Format("%04d-%02d-%02d, %02d:%02d:%02d.%03d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
              st.wSecond, st.wMilliseconds);
  return text;
}

// The local time now, as label 1003 shows it, without the line feed.
CString LocalTimeText() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return LocalTimeText(st);
}

// Windows Sockets started for one exchange and cleaned up after it.
class CWinsockSession {
 public:
  CWinsockSession() {
    WSADATA wsaData;
    if (WSAStartup(kWinsockVersion, &wsaData) != 0) {
      TRACE("Failed to start Windows Sockets, WSAStartup returns an error\n");
      return;
    }
    m_bStarted = TRUE;
    if (wsaData.wVersion != kWinsockVersion) {
      TRACE("Windows Sockets granted version %d.%d, not the 1.1 the exchange is written for\n",
            LOBYTE(wsaData.wVersion), HIBYTE(wsaData.wVersion));
      return;
    }
    m_bReady = TRUE;
  }
  ~CWinsockSession() {
    if (m_bStarted) WSACleanup();
  }
  CWinsockSession(const CWinsockSession&) = delete;
  CWinsockSession& operator=(const CWinsockSession&) = delete;

  BOOL IsReady() const { return m_bReady; }

 private:
  BOOL m_bStarted = FALSE;
  BOOL m_bReady = FALSE;
};

}  // namespace

CSyncCommand::Outcome CSyncCommand::Run() {
  // The instant to return to is kept as an instant, in UTC. A local calendar
  // record cannot stand in for it: in the hour that a daylight-saving change
  // repeats it names two instants, and writing it back would pick one of them.
  const CNtpTimestamp startTime = CNtpTimestamp::Now();
  const ULONGLONG startTicks = GetTickCount64();
  SYSTEMTIME before;
  GetLocalTime(&before);
  CString beforeText;
  beforeText.Format("%04d-%02d-%02d", before.wYear, before.wMonth, before.wDay);

  const CString afterText = Synchronise('-');

  // A failed synchronisation never touched the clock: there is nothing to undo,
  // and writing the start time back would only lose the time the command took.
  if (afterText.IsEmpty()) return kNotSet;

  // The dates are compared as the user reads them, in local time.
  if (beforeText.Compare(afterText) <= 0) return kSet;

  // Undo the step, but keep the time the command took, measured on the
  // monotonic clock, so the clock stands where it would have without the
  // command. Set in UTC, like the step itself, with the privilege for that one
  // call. Without the right this is a second request to the system's
  // authorization, which may refuse it.
  const double elapsedSeconds = static_cast<double>(GetTickCount64() - startTicks) / 1000.0;
  CTimeServerClient client;
  if (client.SetSystemClock(startTime + elapsedSeconds)) {
    TRACE("The date check put the clock back to %s (the start plus the %.3f s the command took): the step had "
          "moved the local date back from %s to %s\n",
          static_cast<LPCSTR>(LocalTimeText()), elapsedSeconds, static_cast<LPCSTR>(beforeText),
          static_cast<LPCSTR>(afterText));
    return kUndone;
  }
  const DWORD error = GetLastError();
  TRACE("The date check could not put the clock back (GetLastError returns %d): the step moved the local date "
        "back from %s to %s, and the clock stands at %s\n",
        static_cast<int>(error), static_cast<LPCSTR>(beforeText), static_cast<LPCSTR>(afterText),
        static_cast<LPCSTR>(LocalTimeText()));
  SetLastError(error);
  return kUndoFailed;
}

CString CSyncCommand::Synchronise(char separator) {
  CString result;
  SntpReply reply;
  if (!Query(reply)) return result;

  // Whole milliseconds, truncated toward zero. Held in 64 bits, so an offset of
  // 24.9 days or more shows its true size instead of wrapping.
  const auto offsetMs = static_cast<long long>(reply.localClockOffset * 1000.0);
  CString offsetText;
  offsetText.Format("%.3f ms\n", static_cast<double>(offsetMs) / 1000.0 * 1000.0);
  ShowOffset(offsetText);

  // The clock takes the full offset, not the truncated one; positive means the
  // local clock is behind the server and steps forward.
  const CNtpTimestamp corrected = CNtpTimestamp::Now() + reply.localClockOffset;
  CTimeServerClient client;
  if (client.SetSystemClock(corrected)) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    result.Format("%04d%c%02d%c%02d", st.wYear, separator, st.wMonth, separator, st.wDay);
    CString syncedTimeText = LocalTimeText(st);
    syncedTimeText += "\n";
    ShowSyncedTime(syncedTimeText);
  }
  return result;
}

BOOL CSyncCommand::Query(SntpReply& reply) {
  BOOL answered = FALSE;
  DWORD error = 0;
  {
    const CWinsockSession winsock;
    if (!winsock.IsReady()) return FALSE;
    CTimeServerClient client;
    answered = client.QueryServer(m_strServerAddress, reply, kSntpPort);
    error = GetLastError();
  }
  // Cleaning up may write the last-error value; the exchange's cause counts.
  SetLastError(error);
  return answered;
}

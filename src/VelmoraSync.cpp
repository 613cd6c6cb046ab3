// velmora-sync: the window's synchronise command from a console, for scripts,
// scheduled jobs and people at a terminal. It runs the command of button 1000
// (SyncCommand.h) and prints what the window writes into its labels.
#include <cstdio>

#include "CommandLine.h"
#include "ProgramVersion.h"
#include "SyncCommand.h"
#include "afx/console.h"
#include "win/systime.h"

namespace {

// The exit statuses, as --help, the man page and the README give them.
enum ExitStatus {
  kExitSet = 0,          // the clock was set; --query: the server answered
  kExitNotSet = 1,       // nothing was set, the clock is as it was
  kExitCommandLine = 2,  // a bad command line
  kExitUndone = 3,       // the step was made and the date check put the clock back
  kExitUndoFailed = 4,   // the step was made and the date check could not undo it
};

// The command's texts, kept for standard output.
class CConsoleSyncCommand final : public CSyncCommand {
 public:
  using CSyncCommand::CSyncCommand;

  CString m_strOffsetText;      // 1005's text, when the exchange measured an offset
  CString m_strSyncedTimeText;  // 1003's text, when the clock was set

 protected:
  void ShowOffset(const CString& text) override { m_strOffsetText = text; }
  void ShowSyncedTime(const CString& text) override { m_strSyncedTimeText = text; }
};

// What --query prints: one name=value a line, in this order, each value in a
// form a script can read as it stands (the offset and the delay in
// milliseconds with three decimals, positive when the local clock is behind
// the server; the server's transmit time in UTC, ISO 8601, to the millisecond).
CString QueryText(const SntpReply& reply) {
  const SYSTEMTIME t = reply.transmitTime.ToSystemTime();
  CString text;
  text.Format(
      "offset_ms=%.3f\n"
      "delay_ms=%.3f\n"
      "stratum=%ld\n"
      "leap=%ld\n"
      "transmit=%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\n",
      reply.localClockOffset * 1000.0, reply.roundTripDelay * 1000.0, static_cast<long>(reply.stratum),
      static_cast<long>(reply.leapIndicator), t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
      t.wMilliseconds);
  return text;
}

// After a refused set: what the user can do about it.
void ExplainMissingRight(BOOL mayAsk) {
#ifdef _WIN32
  (void)mayAsk;
  std::fputs("velmora-sync: setting the clock needs the right to change the system time: run it from an elevated "
             "prompt (Run as administrator), or have the right granted to this account\n",
             stderr);
#else
  if (!mayAsk) {
    std::fputs("velmora-sync: no password was asked (standard input is not a terminal, or --no-ask-password)\n",
               stderr);
  }
#endif
}

}  // namespace

int ConsoleMain(int argc, char** argv) {
  const CVelmoraCommandLine commandLine = ParseVelmoraCommandLine(argc, argv, VelmoraProgram::kSync);
  switch (commandLine.m_action) {
    case CVelmoraCommandLine::kShowHelp:
      return WriteAnswer("velmora-sync", kVelmoraSyncUsage) == 0 ? kExitSet : kExitNotSet;
    case CVelmoraCommandLine::kShowVersion: {
      CString version = ProgramVersionText();
      if (version.IsEmpty()) {
        std::fputs("velmora-sync: the program file has no version block\n", stderr);
        return kExitNotSet;
      }
      version += "\n";
      return WriteAnswer("velmora-sync", version) == 0 ? kExitSet : kExitNotSet;
    }
    case CVelmoraCommandLine::kRefused:
      std::fprintf(stderr, "%s\n", static_cast<LPCSTR>(commandLine.m_strError));
      if (commandLine.m_bShowUsage) std::fputs(kVelmoraSyncUsage, stderr);
      return kExitCommandLine;
    case CVelmoraCommandLine::kRun:
      break;
  }

  // The address field's rule: without --server the field is blank, 0.0.0.0.
  const CString server = commandLine.m_strServer.IsEmpty() ? CString("0.0.0.0") : commandLine.m_strServer;
  CConsoleSyncCommand command(server);

  if (commandLine.m_bQuery) {
    SntpReply reply;
    if (!command.Query(reply)) return kExitNotSet;
    return WriteAnswer("velmora-sync", QueryText(reply)) == 0 ? kExitSet : kExitNotSet;
  }

  // A password is asked only of a person at a terminal, as timedatectl asks.
  const BOOL mayAsk = AfxAllowConsolePasswordPrompt(!commandLine.m_bNoAskPassword);

  const CSyncCommand::Outcome outcome = command.Run();
  if (outcome == CSyncCommand::kNotSet) {
    if (!command.m_strOffsetText.IsEmpty() && GetLastError() == ERROR_PRIVILEGE_NOT_HELD) {
      ExplainMissingRight(mayAsk);
    }
    return kExitNotSet;
  }
  // The labels keep what the command wrote, an undone step included.
  CString labels = command.m_strOffsetText;
  labels += command.m_strSyncedTimeText;
  // The clock's state decides the status; a lost line is said on standard error.
  WriteAnswer("velmora-sync", labels);
  switch (outcome) {
    case CSyncCommand::kUndone:
      return kExitUndone;
    case CSyncCommand::kUndoFailed:
      return kExitUndoFailed;
    default:
      return kExitSet;
  }
}

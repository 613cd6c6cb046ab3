// The synchronise command: one exchange with a time server, the clock stepped
// to the corrected time, and the date check around it. The window's button 1000
// and the console program velmora-sync run this one implementation; each shows
// the two texts its own way (the window in labels 1005 and 1003, the console on
// standard output).
#pragma once

#include "Sntp.h"
#include "afx/afxwin.h"

class CSyncCommand {
 public:
  // What a run did to the clock.
  enum Outcome {
    kNotSet,      // nothing was set, the clock is as it was; the reason is traced
    kSet,         // the clock was stepped to the server's time
    kUndone,      // the step would have moved the local date back: it was made,
                  // and the date check put the clock back (traced)
    kUndoFailed,  // the step was made and the date check could not put the clock
                  // back: it stands where the step put it (traced)
  };

  explicit CSyncCommand(LPCSTR serverAddress) : m_strServerAddress(serverAddress) {}
  virtual ~CSyncCommand() = default;

  // The whole command: Synchronise with the date check around it. A step that
  // moves the local date backwards is undone, keeping the time the command
  // took, so the clock stands where it would without the command.
  Outcome Run();

  // One synchronisation, without the date check. Returns the local date
  // afterwards as year, month and day joined by `separator`, or an empty text
  // when the clock was not set.
  CString Synchronise(char separator);

  // The exchange alone: sets nothing and needs no right. FALSE with the cause
  // traced and in the last-error value.
  BOOL Query(SntpReply& reply);

 protected:
  // The offset, as "2500.000 ms\n", once the exchange has measured it (before
  // the clock is set, whether or not setting it succeeds).
  virtual void ShowOffset(const CString& text) = 0;
  // The local time after the step, as "2026-03-05, 09:04:07.250\n".
  virtual void ShowSyncedTime(const CString& text) = 0;

 private:
  CString m_strServerAddress;  // the address field's text: dotted numbers, blank as 0.0.0.0
};

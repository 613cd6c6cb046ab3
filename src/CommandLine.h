// Velmora's command line: what the program is asked to do, and the server its
// window starts with. The same on every platform; the application reads it
// before any window opens.
#pragma once

#include "afx/afxwin.h"

struct CVelmoraCommandLine {
  enum Action {
    kRunWindow,    // open the window (with m_strServer in the address field when given)
    kShowHelp,     // --help, -h: the usage on standard output, status 0
    kShowVersion,  // --version, -v: the version on standard output, status 0
    kRefused,      // a bad command line: m_strError on standard error, status 2
  };
  Action m_action = kRunWindow;
  CString m_strServer;  // --server ADDRESS; empty when not given
  CString m_strError;   // kRefused: the one line saying why, without its line feed
  BOOL m_bShowUsage = FALSE;  // kRefused: the usage follows the line (an option it does not know)
};

// Reads the arguments after the program's name (argv[0]), in order: the first
// --help, --version, or fault decides. --server ADDRESS and --server=ADDRESS
// take the address field's own rule, one to four numbers joined by dots
// ("127.1" reads as 127.1.0.0, a number above 255 as 255); anything else
// is refused. The last --server given counts.
CVelmoraCommandLine ParseVelmoraCommandLine(int argc, const char* const* argv);

// Whether the address field takes the text as an address: one to four decimal
// numbers joined by single dots, nothing else.
BOOL IsAddressFieldText(LPCSTR text);

// The usage, as --help prints it (ends with a line feed).
extern const char kVelmoraUsage[];

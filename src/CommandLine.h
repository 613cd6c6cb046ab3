// Velmora's command lines: what the window program, or its console companion
// velmora-sync, is asked to do, and the server to use. The same on every
// platform, and the same rules for both programs; each reads it before it does
// anything else.
#pragma once

#include "afx/afxwin.h"

struct CVelmoraCommandLine {
  enum Action {
    kRunWindow,    // open the window (with m_strServer in the address field when given);
                   // velmora-sync: run the command (kRun)
    kRun = kRunWindow,
    kShowHelp,     // --help, -h: the usage on standard output, status 0
    kShowVersion,  // --version, -v: the version on standard output, status 0
    kRefused,      // a bad command line: m_strError on standard error, status 2
  };
  Action m_action = kRunWindow;
  CString m_strServer;  // --server ADDRESS; empty when not given
  CString m_strError;   // kRefused: the one line saying why, without its line feed
  BOOL m_bShowUsage = FALSE;  // kRefused: the usage follows the line (an option it does not know)
  BOOL m_bQuery = FALSE;          // velmora-sync --query: ask the server, set nothing
  BOOL m_bNoAskPassword = FALSE;  // velmora-sync --no-ask-password: never ask on the terminal
};

// Which program reads the command line: the names in its lines, and the
// options it takes beyond --server, --help and --version.
enum class VelmoraProgram {
  kWindow,  // velmora
  kSync,    // velmora-sync: also --query and --no-ask-password
};

// Reads the arguments after the program's name (argv[0]), in order: the first
// --help, --version, or fault decides. --server ADDRESS and --server=ADDRESS
// take an address by IsCommandLineAddress; anything else is refused. The last
// --server given counts. "--" ends the options: an argument after it is an
// argument, never an option, and the program takes none.
CVelmoraCommandLine ParseVelmoraCommandLine(int argc, const char* const* argv,
                                            VelmoraProgram program = VelmoraProgram::kWindow);

// Whether the address field takes the text as an address: one to four decimal
// numbers joined by single dots, nothing else.
BOOL IsAddressFieldText(LPCSTR text);

// Whether a command line takes the text as a server's address: the field's
// text (IsAddressFieldText) with every number from 0 to 255. The field itself
// reads a number above 255 as 255, as the platform's control does; typed on a
// command line that would pick another host without a word ("256.1.1.1" for
// 255.1.1.1), so the command line refuses it.
BOOL IsCommandLineAddress(LPCSTR text);

// Writes text (the usage, the version) to standard output and flushes it; 0
// when it was written, else 1 after one line on standard error naming the
// program and the cause ("velmora: cannot write to standard output: No space
// left on device"): the exit status of --help and --version.
int WriteAnswer(LPCSTR program, LPCSTR text);

// The usage, as --help prints it (ends with a line feed): velmora's, velmora-sync's.
extern const char kVelmoraUsage[];
extern const char kVelmoraSyncUsage[];

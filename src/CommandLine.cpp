/*
 * Turns an argument list into a result object for two programs that share one parser, and writes
 * text to standard output with its errors checked. The parser prints nothing: it returns an
 * action, the option values or a finished error message, and leaves output to its caller. An
 * address passes two checks, first its form and then the range of its numbers. No state is kept
 * between calls, apart from that of the standard streams.
 */
#include "CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

const char kVelmoraUsage[] =
    "Usage: velmora [--server ADDRESS]\n"
    "       velmora --help | --version\n"
    "Shows the local date and time; Enter sets the clock once from a time server.\n"
    "\n"
    "  --server ADDRESS  start with ADDRESS in the window's address field: the time\n"
    "                    server's IPv4 address as one to four dotted numbers\n"
    "                    (192.0.2.10); without it the field is blank (0.0.0.0),\n"
    "                    which is this computer\n"
    "  -h, --help        print this help and exit\n"
    "  -v, --version     print the version and exit\n"
    "  --                end of the options\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when no window could be shown\n"
    "or it was lost, 2 for a bad command line.\n";

// The options --query and --no-ask-password stand in this text alone, because the parser takes
// them only for kSync. Keep the two in step.
const char kVelmoraSyncUsage[] =
    "Usage: velmora-sync [--server ADDRESS] [--query] [--no-ask-password]\n"
    "       velmora-sync --help | --version\n"
    "Sets the clock once from a time server, as the window's synchronise command\n"
    "does, and prints the offset and the local time after the step.\n"
    "\n"
    "  --server ADDRESS   the time server's IPv4 address as one to four dotted\n"
    "                     numbers (192.0.2.10); without it 0.0.0.0, which is this\n"
    "                     computer, as the window's blank field\n"
    "  --query            ask the server and set nothing; prints offset_ms=,\n"
    "                     delay_ms=, stratum=, leap= and transmit= (UTC) lines\n"
    "  --no-ask-password  never ask for a password on the terminal\n"
    "  -h, --help         print this help and exit\n"
    "  -v, --version      print the version and exit\n"
    "  --                 end of the options\n"
    "\n"
    "Exit status: 0 the clock was set (with --query: the server answered);\n"
    "1 nothing was set and the clock is as it was (no answer, a refused or\n"
    "unusable reply, no right), the reason on standard error; 2 a bad command\n"
    "line; 3 the step would have moved the local date back, and it was undone;\n"
    "4 that undo failed: the clock stands where the step put it.\n";

// Checks the form only: one to four groups of digits with single dots between them. The end of the
// text closes a group just as a dot does, so "10.1" counts two parts and passes, while "", "1..2"
// and "1." fail on a group with no digits. Size is not checked here: "999" passes.
BOOL IsAddressFieldText(LPCSTR text) {
  if (text == nullptr) return FALSE;
  int parts = 0;
  int digits = 0;
  for (const char* p = text;; ++p) {
    if (*p >= '0' && *p <= '9') {
      ++digits;
    } else if (*p == '.' || *p == '\0') {
      if (digits == 0 || ++parts > 4) return FALSE;
      if (*p == '\0') return TRUE;
      digits = 0;
    } else {
      return FALSE;
    }
  }
}

BOOL IsCommandLineAddress(LPCSTR text) {
  // Once the form holds, whatever is neither a dot nor the end must be a digit, which the
  // subtraction below relies on.
  if (!IsAddressFieldText(text)) return FALSE;
  unsigned value = 0;
  for (const char* p = text;; ++p) {
    if (*p == '.' || *p == '\0') {
      if (*p == '\0') return TRUE;
      value = 0;
    } else {
      value = value * 10 + static_cast<unsigned>(*p - '0');
      // Tested after each digit, so value never exceeds 2559 and cannot overflow, however long the
      // group. "256" goes 2, 25, 256 and is refused.
      if (value > 255) return FALSE;
    }
  }
}

int WriteAnswer(LPCSTR program, LPCSTR text) {
  // A full disk or a closed pipe shows only when the buffer goes out: flush,
  // then ask the stream, as a write error is an error like any other.
  errno = 0;
  const bool written = std::fputs(text, stdout) >= 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (written && flushed && !std::ferror(stdout)) return 0;
  // Saved before fprintf, which may change errno itself.
  const int error = errno;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
               error != 0 ? std::strerror(error) : "write error");
  std::fflush(stderr);
  // The stream's error flag stays set until cleared, and would make a later call report failure
  // even if its own write worked.
  std::clearerr(stdout);
  return 1;
}

namespace {

// `format` takes the program's name, then `argument`.
CVelmoraCommandLine Refuse(LPCSTR name, LPCSTR format, LPCSTR argument, BOOL showUsage) {
  CVelmoraCommandLine result;
  result.m_action = CVelmoraCommandLine::kRefused;
  result.m_strError.Format(format, name, argument);
  result.m_bShowUsage = showUsage;
  return result;
}

}  // namespace

// Reads from left to right, and the first help, version or refusal ends the scan: "--help --bogus"
// shows help, "--bogus --help" is refused. A repeated --server keeps the last address.
CVelmoraCommandLine ParseVelmoraCommandLine(int argc, const char* const* argv, VelmoraProgram program) {
  static const char kServer[] = "--server";
  static const std::size_t kServerLength = sizeof kServer - 1;
  const BOOL sync = program == VelmoraProgram::kSync;
  const char* const name = sync ? "velmora-sync" : "velmora";
  CVelmoraCommandLine result;
  bool options = true;  // until "--", which ends them
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    const char* argument = argv[i];
    if (!options) return Refuse(name, "%s: unexpected argument '%s'", argument, TRUE);
    if (std::strcmp(argument, "--") == 0) {
      options = false;
      continue;
    }
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      result.m_action = CVelmoraCommandLine::kShowHelp;
      return result;
    }
    if (std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "-v") == 0) {
      result.m_action = CVelmoraCommandLine::kShowVersion;
      return result;
    }
    // The character after the name must end it, so "--servers" falls through to the unknown
    // options.
    if (std::strncmp(argument, kServer, kServerLength) == 0 &&
        (argument[kServerLength] == '\0' || argument[kServerLength] == '=')) {
      const char* address = nullptr;
      if (argument[kServerLength] == '=') {
        address = argument + kServerLength + 1;
      } else if (i + 1 < argc && argv[i + 1] != nullptr) {
        // Takes the next argument whatever it looks like: "--server --query" is refused as a bad
        // address.
        address = argv[++i];
      } else {
        return Refuse(name, "%s: option '%s' needs an address", kServer, TRUE);
      }
      if (!IsCommandLineAddress(address)) {
        return Refuse(name,
                      "%s: --server '%s' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10",
                      address, FALSE);
      }
      result.m_strServer = address;
      continue;
    }
    if (sync && std::strcmp(argument, "--query") == 0) {
      result.m_bQuery = TRUE;
      continue;
    }
    if (sync && std::strcmp(argument, "--no-ask-password") == 0) {
      result.m_bNoAskPassword = TRUE;
      continue;
    }
    if (argument[0] == '-') return Refuse(name, "%s: unknown option '%s'", argument, TRUE);
    return Refuse(name, "%s: unexpected argument '%s'", argument, TRUE);
  }
  return result;
}

// The program's command line, as read before any window opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"

namespace {

using Action = CVelmoraCommandLine::Action;

// Each row is one whole command line with all that the parser must give back for it, so a row that
// changes the action also fixes the server text, the error line and the usage flag. Rows with two
// options show which of them wins.
TEST(CommandLine, ReadsTheOptionsInOrderAndRefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<const char*> args;  // after the program's name
    Action action;
    const char* server;  // kRunWindow: the field's text to start with
    const char* error;   // kRefused: the one line
    bool usage;          // kRefused: the usage follows
  };
  const Case cases[] = {
      {{}, CVelmoraCommandLine::kRunWindow, "", "", false},
      {{"--help"}, CVelmoraCommandLine::kShowHelp, "", "", false},
      {{"-h"}, CVelmoraCommandLine::kShowHelp, "", "", false},
      {{"--version"}, CVelmoraCommandLine::kShowVersion, "", "", false},
      {{"-v"}, CVelmoraCommandLine::kShowVersion, "", "", false},
      {{"--server", "127.0.0.2"}, CVelmoraCommandLine::kRunWindow, "127.0.0.2", "", false},
      {{"--server=127.1"}, CVelmoraCommandLine::kRunWindow, "127.1", "", false},
      // "--" ends the options; the program takes no argument after it.
      {{"--"}, CVelmoraCommandLine::kRunWindow, "", "", false},
      {{"--server", "127.0.0.2", "--"}, CVelmoraCommandLine::kRunWindow, "127.0.0.2", "", false},
      {{"--", "--help"}, CVelmoraCommandLine::kRefused, "", "velmora: unexpected argument '--help'", true},
      {{"--", "--"}, CVelmoraCommandLine::kRefused, "", "velmora: unexpected argument '--'", true},
      {{"--server", "--"}, CVelmoraCommandLine::kRefused, "",
       "velmora: --server '--' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10", false},
      {{"--server", "127.0.0.2", "--server", "127.0.0.3"}, CVelmoraCommandLine::kRunWindow, "127.0.0.3", "", false},
      // The first of help, version or a fault decides.
      {{"--help", "--bogus"}, CVelmoraCommandLine::kShowHelp, "", "", false},
      {{"--version", "--help"}, CVelmoraCommandLine::kShowVersion, "", "", false},
      {{"--bogus", "--help"}, CVelmoraCommandLine::kRefused, "", "velmora: unknown option '--bogus'", true},
      {{"--server", "127.0.0.2", "-x"}, CVelmoraCommandLine::kRefused, "", "velmora: unknown option '-x'", true},
      {{"--servers=1"}, CVelmoraCommandLine::kRefused, "", "velmora: unknown option '--servers=1'", true},
      {{"--HELP"}, CVelmoraCommandLine::kRefused, "", "velmora: unknown option '--HELP'", true},
      {{"127.0.0.2"}, CVelmoraCommandLine::kRefused, "", "velmora: unexpected argument '127.0.0.2'", true},
      {{"--server"}, CVelmoraCommandLine::kRefused, "", "velmora: option '--server' needs an address", true},
  };
  for (const Case& c : cases) {
    // The program's name takes index 0, so the count passed on is one more than the row's
    // arguments. No null pointer is added after the last argument, so a parser reading past the
    // count would leave the vector.
    std::vector<const char*> argv{"velmora"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string name;
    for (const char* a : c.args) name += std::string(" ") + a;
    SCOPED_TRACE("velmora" + name);
    const CVelmoraCommandLine result = ParseVelmoraCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(result.m_action, c.action);
    EXPECT_STREQ(result.m_strServer, c.action == CVelmoraCommandLine::kRunWindow ? c.server : "");
    EXPECT_STREQ(result.m_strError, c.error);
    EXPECT_EQ(result.m_bShowUsage != FALSE, c.usage);
  }
}

// velmora-sync reads its command line with the same rules, its name in the
// lines, and two options of its own that the window does not take.
TEST(CommandLine, TheConsoleProgramTakesTheSameRulesAndItsOwnTwoOptions) {
  // There is no usage column here: these rows check the action, the server, the two flags and the
  // error line.
  struct Case {
    std::vector<const char*> args;  // after the program's name
    Action action;
    const char* server;
    bool query;
    bool noAsk;
    const char* error;  // kRefused: the one line
  };
  const Case cases[] = {
      {{}, CVelmoraCommandLine::kRun, "", false, false, ""},
      {{"--server", "127.0.0.2", "--query"}, CVelmoraCommandLine::kRun, "127.0.0.2", true, false, ""},
      {{"--no-ask-password", "--server=127.1"}, CVelmoraCommandLine::kRun, "127.1", false, true, ""},
      {{"--query", "--help"}, CVelmoraCommandLine::kShowHelp, "", true, false, ""},
      {{"--", "--query"}, CVelmoraCommandLine::kRefused, "", false, false,
       "velmora-sync: unexpected argument '--query'"},
      {{"--server", "--query"}, CVelmoraCommandLine::kRefused, "", false, false,
       "velmora-sync: --server '--query' is not an address: one to four dotted numbers from 0 to 255, as "
       "192.0.2.10"},
      {{"--server", "256.1.1.1"}, CVelmoraCommandLine::kRefused, "", false, false,
       "velmora-sync: --server '256.1.1.1' is not an address: one to four dotted numbers from 0 to 255, as "
       "192.0.2.10"},
      {{"--bogus"}, CVelmoraCommandLine::kRefused, "", false, false, "velmora-sync: unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"velmora-sync"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(c.args));
    // The third argument picks the console program's rules. The calls that leave it out get the
    // window's rules and "velmora" at the start of their error lines.
    const CVelmoraCommandLine result =
        ParseVelmoraCommandLine(static_cast<int>(argv.size()), argv.data(), VelmoraProgram::kSync);
    EXPECT_EQ(result.m_action, c.action);
    // The server is compared for a run alone; the empty column in the other rows is a filler that
    // nothing reads.
    if (c.action == CVelmoraCommandLine::kRun) {
      EXPECT_STREQ(result.m_strServer, c.server);
    }
    // Options read before a help request keep their effect, so "--query --help" shows help with
    // the query flag set. For a refusal the flags are left unchecked.
    if (c.action != CVelmoraCommandLine::kRefused) {
      EXPECT_EQ(result.m_bQuery != FALSE, c.query);
      EXPECT_EQ(result.m_bNoAskPassword != FALSE, c.noAsk);
    }
    EXPECT_STREQ(result.m_strError, c.error);
  }
  // The window takes neither of the console's options.
  for (const char* option : {"--query", "--no-ask-password"}) {
    const char* argv[] = {"velmora", option};
    EXPECT_EQ(ParseVelmoraCommandLine(2, argv).m_action, CVelmoraCommandLine::kRefused) << option;
  }
}

// Two checks are set against each other. The field's check accepts digits of any size, while the
// command line's also wants each number within 255, and the parser must refuse whatever the second
// one refuses.
TEST(CommandLine, AServerTheFieldWouldNotTakeIsRefusedWithOneLine) {
  // The field's text (a number above 255 reads as 255 there), but on a command
  // line a typo that would pick another host.
  for (const char* text : {"256.1.1.1", "99999999999", "1.2.3.256", "0300", "4294967297.0.0.1"}) {
    SCOPED_TRACE(text);
    // Size is judged on the full number: 4294967297 is 2^32 + 1 and would pass as 1 if it wrapped
    // at 32 bits, and 0300 is read as decimal 300, not as octal 192.
    EXPECT_TRUE(IsAddressFieldText(text));
    EXPECT_FALSE(IsCommandLineAddress(text));
  }
  for (const char* text : {"", "1..2", ".1", "1.", "1.2.3.4.5", "localhost", "192.0.2.10 ", " 192.0.2.10",
                           "-1", "1,2", "0x7f.1", "１.2", "256.1.1.1", "99999999999", "1.2.3.256"}) {
    SCOPED_TRACE(std::string("'") + text + "'");
    EXPECT_FALSE(IsCommandLineAddress(text));
    // The bad text is its own argument after "--server", so an empty string or one with a space at
    // either end reaches the parser unchanged and must come back unchanged between the quotes.
    const char* argv[] = {"velmora", "--server", text};
    const CVelmoraCommandLine result = ParseVelmoraCommandLine(3, argv);
    EXPECT_EQ(result.m_action, CVelmoraCommandLine::kRefused);
    EXPECT_EQ(std::string(result.m_strError),
              std::string("velmora: --server '") + text +
                  "' is not an address: one to four dotted numbers from 0 to 255, as 192.0.2.10");
    // A bad address gets its one line without the usage, unlike a "--server" with nothing after
    // it, for which the first table expects the usage too.
    EXPECT_FALSE(result.m_bShowUsage);
  }
  // One to four parts are enough, and leading zeros do not count against a number: 000000000255
  // has twelve digits but is still 255, so the limit is on the value and not on the length.
  for (const char* text : {"0", "127.1", "192.0.2.10", "255.255.255.255", "010.0.0.1", "000000000255"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(IsAddressFieldText(text));
    EXPECT_TRUE(IsCommandLineAddress(text));
  }
}

}  // namespace

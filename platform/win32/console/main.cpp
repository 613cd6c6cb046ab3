// A console program's entry on Windows (PE subsystem 3, the console): the C
// runtime's main, which the program's ConsoleMain follows. The right to set the
// clock is the token's, so the layer has nothing to do at start but this: a
// console program's trace lines go to its standard error, where its caller (a
// prompt, a batch file, a scheduled task) reads them, as well as to the
// debugger's output, where the window program's go.
#include <windows.h>

#include <cstdio>
#include <string>

#include "afx/console.h"
#include "layer/observers.h"

namespace {

class ConsoleTraceSink final : public layer::TraceSink {
 public:
  void Write(std::string_view line) override {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    const std::string text(line);
    OutputDebugStringA(text.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  static ConsoleTraceSink sink;
  layer::InstallTraceSink(&sink);
  return ConsoleMain(argc, argv);
}

// The right is the token's: nothing is ever asked for it (an elevated prompt,
// or a right granted to the account, gives it before the program starts).
BOOL AfxAllowConsolePasswordPrompt(BOOL) { return FALSE; }

// A console program's entry: the same start as the window program's (see
// platform/backends/gtk/main.cpp), then the program's ConsoleMain with the
// program's compiled resources (its version block) in place.
#include <cstdio>

#include "afx/console.h"
#include "afx/backend.h"
#include "afx/resources.h"
#include "layer/start.h"

// Before every library's initialisation: a right that came from the program
// file goes (see layer/start.h).
[[gnu::section(".preinit_array"), gnu::used]] static void (*g_dropFileRight)(int, char**, char**) =
    layer::DropFileRightAtStart;

int main(int argc, char** argv) {
  // First of all, while this is the only thread and before any other program
  // is started (the terminal's authentication agent): nothing inherits the
  // right, and only the call that sets the clock raises it.
  if (!layer::LowerClockRightAtStart()) {
    std::fputs("velmora-sync: cannot lower the clock right (CAP_SYS_TIME) at start\n", stderr);
    return 1;
  }
  afx::SetResourceTable(&g_moduleResources);
  return ConsoleMain(argc, argv);
}

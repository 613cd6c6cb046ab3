// The program's entry: the one place that chooses the real window backend and
// hands the framework the program's compiled resources.
#include <cstdio>

#include "afx/resources.h"
#include "gtk_backend.h"
#include "layer/start.h"

// Before every library's initialisation, GTK's and its modules' included: a
// right that came from the program file goes (see layer/start.h).
[[gnu::section(".preinit_array"), gnu::used]] static void (*g_dropFileRight)(int, char**, char**) =
    layer::DropFileRightAtStart;

int main(int argc, char** argv) {
  // First of all, while this is the only thread: the toolkit starts threads of
  // its own (each copies its creator's capabilities) and may start other
  // programs (the session bus's launcher), so the right must be lowered before
  // the backend exists. A constructor would run no earlier than this in any way
  // that matters (the libraries' own run before the program's), and would also
  // run in every test program that links the layer.
  if (!layer::LowerClockRightAtStart()) {
    std::fputs("velmora: cannot lower the clock right (CAP_SYS_TIME) at start\n", stderr);
    return 1;
  }
  std::unique_ptr<afx::Backend> backend = afx::gtk::CreateBackend(argc, argv);
  if (!backend) {
    std::fputs("velmora: cannot start GTK\n", stderr);
    return 1;
  }
  return AfxWinMain(argc, argv, *backend, g_moduleResources);
}

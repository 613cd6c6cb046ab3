// The program's entry: the one place that wires the program together. It
// chooses the real window backend, puts the main window on the session bus while
// it runs (the bus side's rule, MainWindowOffer), applies the start policy (no
// bus is launched, and no stopped bus daemon holds up the window), and hands the
// framework the program's compiled resources.
#include <cstdio>

#include "afx/resources.h"
#include "gtk_backend.h"
#include "layer/start.h"
#include "window_bus.h"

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
  // Before the toolkit reads the environment, still on the one thread: no part
  // of it may start a session bus, nor wait for a daemon that does not answer.
  afx::bus::KeepFromLaunchingBus();
  afx::bus::KeepToolkitFromWaiting();
  std::unique_ptr<afx::Backend> backend = afx::gtk::CreateBackend(argc, argv);
  if (!backend) {
    std::fputs("velmora: cannot start GTK\n", stderr);
    return 1;
  }
  // Made here, so that the user it serves is this process's own and nothing
  // else can change it.
  afx::bus::MainWindowOffer offer(afx::bus::WindowBus::Open());
  afx::SetModalLoopObserver(&offer);
  const int status = AfxWinMain(argc, argv, *backend, g_moduleResources);
  afx::SetModalLoopObserver(nullptr);
  return status;
}

// The program's entry: the one place that chooses the real window backend.
#include <cstdio>

#include "gtk_backend.h"

int main(int argc, char** argv) {
  std::unique_ptr<afx::Backend> backend = afx::gtk::CreateBackend(argc, argv);
  if (!backend) {
    std::fputs("velmora: cannot open the display; set DISPLAY to an X server\n", stderr);
    return 1;
  }
  return AfxWinMain(argc, argv, *backend);
}

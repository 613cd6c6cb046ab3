// Kept apart from the backend so that Xlib's macros (None, Status, Bool...) stay
// out of the code that uses the framework's names.
#include "display_lost.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace afx::gtk {
namespace {

extern "C" int OnDisplayLost(Display* display) {
  // Xlib calls this from inside a read and ends the process itself if it
  // returns. End as the toolkit would, with status 1 and without exit handlers,
  // which would talk to a display that is gone.
  std::fprintf(stderr, "velmora: lost the display %s; the X server ended or closed the connection\n",
               display != nullptr ? DisplayString(display) : "");
  _exit(1);
}

}  // namespace

void ReportLostDisplay() { XSetIOErrorHandler(OnDisplayLost); }

}  // namespace afx::gtk

#include "x11.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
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

// Sees the window's DestroyNotify before the toolkit does: the toolkit warns of
// an unexpected destruction first, which would be a second line.
extern "C" GdkFilterReturn OnWindowEvent(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(native);
  if (event->type == DestroyNotify && event->xdestroywindow.window == event->xdestroywindow.event) {
    std::fprintf(stderr, "velmora: another program destroyed the window %s; ending\n",
                 static_cast<const std::string*>(data)->c_str());
    std::fflush(stderr);
    _exit(1);
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void EndWhenDestroyedElsewhere(GdkWindow* window, const std::string* caption) {
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) gdk_window_add_filter(window, OnWindowEvent, const_cast<std::string*>(caption));
}

void ReportLostDisplay() { XSetIOErrorHandler(OnDisplayLost); }

bool WindowManagerMovesWindows(GtkWidget* window) {
  GdkScreen* screen = gtk_widget_get_screen(window);
  return screen != nullptr && GDK_IS_X11_SCREEN(screen) &&
         gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_MOVERESIZE"));
}

}  // namespace afx::gtk

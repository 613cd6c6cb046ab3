// What the backend asks of X11 itself, below the toolkit. Kept apart so that
// Xlib's macros (None, Status, Bool...) stay out of the code that uses the
// framework's names.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace afx::gtk {

// Replaces the toolkit's handler of a lost X connection (the server ended, or it
// killed this client, as xkill does), which ends the process with status 1 and
// says nothing, by one that first names the display on standard error. Call it
// once the toolkit has opened the display, since opening installs the toolkit's.
void ReportLostDisplay();

// Ends the process when another client destroys the top-level window (xdotool
// windowclose, XDestroyWindow), with one line on standard error naming the
// window by its caption, and status 1, as when the display goes away: the
// toolkit would otherwise destroy the widget under the framework's model and
// go on without a window. Call it once the window is realized; the watch ends
// with the window's own destruction. caption must outlive the window.
void EndWhenDestroyedElsewhere(GdkWindow* window, const std::string* caption);

// Whether the window manager of the window's screen moves a window at a client's
// request (_NET_WM_MOVERESIZE), which the keyboard move of the system menu needs.
// Without one (no window manager at all, or an old one) the toolkit would grab
// the pointer and wait for a button that the keyboard never releases.
bool WindowManagerMovesWindows(GtkWidget* window);

}  // namespace afx::gtk

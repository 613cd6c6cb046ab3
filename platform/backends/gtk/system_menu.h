// The system menu: the window's own menu of window commands (Restore, Move,
// Minimize, Close...) and the program's items, popped up from the keyboard or
// the right button, in the desktop's language.
#pragma once

#include <gtk/gtk.h>

#include "afx/backend.h"

namespace afx::gtk {

// Whether the key opens the system menu: Alt+Space, which window managers
// mostly keep for their own menu, and GTK's keys for a context menu, Shift+F10
// and the Menu key.
bool IsSystemMenuKey(const GdkEventKey* event);

// Pops up dialog's system menu over its top-level window, at the pointer or at
// the window's top-left corner. menu holds the menu while it is up; a menu
// still there is destroyed first, as the menu is built afresh each time. A
// chosen item is WM_SYSCOMMAND with its id to the dialog.
void PopupSystemMenu(HWND dialog, GtkWidget* window, GtkWidget*& menu, const GdkEvent* event, bool atPointer);

}  // namespace afx::gtk

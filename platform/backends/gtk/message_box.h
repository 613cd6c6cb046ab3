// The message box: a GTK message dialog with the type's icon and buttons.
#pragma once

#include <gtk/gtk.h>

#include "afx/backend.h"

namespace afx::gtk {

// Shows text in a modal box captioned caption, over parent (centred on it when
// it is shown, else on the screen), with the icon and buttons that type names,
// and returns the id of the button pressed; closing the box answers as its last
// button does (Cancel, No, or the one OK). parent may be null.
int RunMessageBox(GtkWindow* parent, const char* text, const char* caption, UINT type);

}  // namespace afx::gtk

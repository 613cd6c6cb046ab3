// A dialog's top-level window over at-spi: a dialog (the role a screen reader
// reads aloud when it appears), named by its caption and described by its texts
// as they show at the moment they are asked for, so the reader says the caption
// and then the clock's time, or the About box's version and copyright line.
#pragma once

#include <gtk/gtk.h>

#include "afx/backend.h"

namespace afx::gtk {

// A new top-level window for dialog, which must outlive it.
GtkWidget* NewDialogWindow(HWND dialog);

// Relates a describing label (DescribesDialog) that shows and its dialog's
// window both ways (described-by, description-for), or undoes it for one that
// is hidden; call when the widgets exist and when the label's visibility
// changes. A label so related is part of the dialog's description, not a text
// of its own to say; a reader that reads the related labels (before the
// description is asked for) so reads no hidden one.
void RelateDescription(GtkWidget* window, HWND label, GtkWidget* labelWidget);

}  // namespace afx::gtk

// The widget of a static control: a drawing area that the backend paints from
// the model, and that a screen reader reads as a label (its text over at-spi's
// Text interface, the text as shown) or as an icon.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "afx/backend.h"

namespace afx::gtk {

// A new static control's widget for control, which must outlive it.
GtkWidget* NewStaticControl(HWND control);

// Tells a screen reader that the control's text changed from `before` (the
// text as it was shown) to the text the model holds now.
void AnnounceStaticText(GtkWidget* widget, const std::string& before);

}  // namespace afx::gtk

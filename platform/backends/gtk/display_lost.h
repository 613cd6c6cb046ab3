// What the program says when its X server goes away under it.
#pragma once

namespace afx::gtk {

// Replaces the toolkit's handler of a lost X connection (the server ended, or it
// killed this client, as xkill does), which ends the process with status 1 and
// says nothing, by one that first names the display on standard error. Call it
// once the toolkit has opened the display, since opening installs the toolkit's.
void ReportLostDisplay();

}  // namespace afx::gtk

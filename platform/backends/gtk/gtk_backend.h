// The GTK 3 backend of the dialog framework: the program's real windows.
// Only this folder includes GTK; this header does not.
#pragma once

#include <memory>

#include "afx/backend.h"

namespace afx::gtk {

// Starts the toolkit; argc/argv lose the toolkit's own options. The display
// named by the environment (or --display) opens when the first window needs
// it; without one the program ends then, with one line on standard error and
// status 1. Null when the toolkit refuses to start (a set-user-id launch).
std::unique_ptr<Backend> CreateBackend(int& argc, char**& argv);

}  // namespace afx::gtk

// The GTK 3 backend of the dialog framework: the program's real windows.
// Only this folder includes GTK; this header does not.
#pragma once

#include <memory>

#include "afx/backend.h"

namespace afx::gtk {

// Connects to the display named by the environment. Null when there is none
// (the caller says so and exits); argc/argv lose the toolkit's own options.
std::unique_ptr<Backend> CreateBackend(int& argc, char**& argv);

}  // namespace afx::gtk

// The names a resource script takes from the platform's headers, for windres on
// Linux: the style, language and version-block names of the layer's own list
// (win/styles.h, which reads as plain numbers under RC_INVOKED), and the few
// identifiers a script names besides them.
#pragma once

#include "win/styles.h"

#define IDOK 1
#define IDCANCEL 2
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define RT_MANIFEST 24
#define CREATEPROCESS_MANIFEST_RESOURCE_ID 1

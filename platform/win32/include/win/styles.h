// Window, dialog and control styles, languages and version-block values: on Windows, the system's own.
#pragma once

#include "win/windows_base.h"

// Process tokens and privileges: on Windows, the system's own.
#pragma once

#include "win/windows_base.h"

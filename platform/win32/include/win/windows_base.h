// On Windows the layer's public headers are the system's own. This is the one
// place that includes <windows.h> for them, so every file sees it set up alike:
// the narrow (non-UNICODE) names, because the framework's texts are UTF-8 and it
// converts to UTF-16 itself where it calls the system; Windows Sockets 1.1 from
// <winsock.h>; no min/max macros.
#pragma once

#ifdef UNICODE
#error "the framework's texts are UTF-8: build without UNICODE"
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
#include <winsock.h>

// What the framework's parts on both platforms share and nobody else sees: the
// framework over the backends (platform/afx) and the one over Win32
// (platform/win32/afx) both build on it.
#pragma once

#include <string>

#include "afx/afxwin.h"

namespace afx::common {

// Copies a UTF-8 text into `buffer` as GetWindowText and WM_GETTEXT do: at most
// maxCount - 1 bytes and a terminating zero, never cutting a character in two,
// so a short buffer holds the longest whole-character start of the text. Returns
// the bytes copied; 0, and nothing written, without a buffer or room.
int CopyText(const std::string& text, char* buffer, int maxCount);

// Names the application after the program file at path (its file name without
// directories and extension), unless path names none: m_pszExeName, and
// m_pszAppName too when the application was given no title.
void SetApplicationNames(CWinApp& app, const char* path);

// The program file's full path as the system names it; empty when it cannot be
// read. Each platform's own (application_backends.cpp, win32/afx/app.cpp).
std::string ExecutablePath();

// A message box type with the icon the application's boxes take when the type
// names none: the warning for OK and OK/Cancel boxes, the question for Yes/No.
UINT WithDefaultIcon(UINT type);

// The window a modal dialog is owned by, before it is taken to its top-level
// window: its parent's when it names one, else the main window's when that is
// another window and exists, else `running`, the dialog running now (null when
// none runs: the dialog is then a main window itself, without owner).
HWND DialogOwner(const CDialog* dialog, const CWnd* parent, HWND running);

// Where a dialog of this size goes: centred over `over` (its owner's frame, or
// the area itself for a dialog without one), then moved as little as keeps it
// inside `area` (the screen, or its work area), its top left first.
POINT CentredPosition(const RECT& over, const RECT& area, LONG width, LONG height);

}  // namespace afx::common

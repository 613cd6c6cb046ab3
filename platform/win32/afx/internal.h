// What the Windows side of the framework's parts share and nobody else sees.
#pragma once

#include <string>
#include <string_view>

#include "afx/afxwin.h"

namespace afx::win32 {

// The framework's texts are UTF-8; the system's wide calls take UTF-16.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The module the program's resources come from.
HINSTANCE Module();

// The object bound to a window, or null.
CWnd* BoundObject(HWND window);
void Bind(HWND window, CWnd* object);
void Unbind(HWND window, const CWnd* object);
// Forgets every object, temporary and menu of a dialog and its controls, before
// the window goes.
void ForgetTree(HWND dialog);
// FromHandle's object for a window nothing is bound to; lives as long as its dialog.
CWnd* TemporaryObject(HWND window);
// GetSystemMenu's object for a window.
CMenu* SystemMenuObject(HWND window);

// The dialog whose modal loop runs innermost, or null.
HWND ActiveModalDialog();

// The dialog procedure hands each message to the object's WindowProc; a handler
// that passes the message on to the default handling marks it here, and the
// procedure then leaves the message to the dialog manager.
struct Dispatch {
  HWND window;
  UINT message;
  bool defaulted;
};
Dispatch* CurrentDispatch();

}  // namespace afx::win32

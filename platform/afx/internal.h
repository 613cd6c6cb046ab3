// What the framework's parts share and nobody else sees.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/backend.h"

struct HWND__::FrameworkData {
  std::unique_ptr<CWnd> temporary;   // GetDlgItem's object for a window nothing is bound to
  std::unique_ptr<CMenu> systemMenu;  // GetSystemMenu's object
  std::map<UINT_PTR, TIMERPROC> callbacks;
};

namespace afx::detail {

Window::FrameworkData& Data(HWND window);
// The default handling of a message no routing table took.
LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sets a window's text as SetWindowText does; notify: tell the backend.
void SetText(HWND window, const char* text, bool notify);
// The address control's rule: a text of one to four decimal parts separated by
// dots fills the fields, a part above 255 reads as 255, anything else leaves
// them blank (-1); blank fields read as 0 in the text.
bool IsAddressControl(HWND window);
std::array<int, 4> ParseAddress(const char* text);
std::string FormatAddress(const std::array<int, 4>& parts);
// The system menu a dialog of this style starts with.
std::vector<MenuItem> DefaultSystemMenu(DWORD style);
// Unbinds every object from the window and its children, before they go.
void DetachTree(HWND window);
// The dialog whose modal loop runs innermost, or null.
HWND ActiveModalDialog();
ModalLoopObserver* CurrentModalLoopObserver();
void PushModal(HWND dialog);
void PopModal(HWND dialog);

}  // namespace afx::detail

// Message delivery and the default handling of what no routing table took:
// painting, the system commands, the close, the text messages, the button
// click and timer callbacks; and the system menu a dialog starts with.
#include <climits>
#include <vector>

#include "common.h"
#include "internal.h"

namespace afx::detail {

std::vector<MenuItem> DefaultSystemMenu(DWORD style) {
  std::vector<MenuItem> items;
  if ((style & WS_SYSMENU) == 0) return items;
  const bool boxes = (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0;
  if (boxes) items.push_back({MF_STRING, SC_RESTORE, "Restore"});
  items.push_back({MF_STRING, SC_MOVE, "Move"});
  if ((style & WS_THICKFRAME) != 0) items.push_back({MF_STRING, SC_SIZE, "Size"});
  if ((style & WS_MINIMIZEBOX) != 0) items.push_back({MF_STRING, SC_MINIMIZE, "Minimize"});
  if ((style & WS_MAXIMIZEBOX) != 0) items.push_back({MF_STRING, SC_MAXIMIZE, "Maximize"});
  items.push_back({MF_SEPARATOR, 0, ""});
  items.push_back({MF_STRING, SC_CLOSE, "Close"});
  return items;
}

LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool dialog = window->parent == nullptr;
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_PAINT:
      // Nothing of the window's own to draw: the backend draws the controls.
      if (CurrentBackend() != nullptr) CurrentBackend()->EndPaint(window, CurrentBackend()->BeginPaint(window));
      return 0;
    case WM_ICONERASEBKGND:
      if (CurrentBackend() != nullptr && wParam != 0) CurrentBackend()->EraseIconBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_QUERYDRAGICON:
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          ::SendMessage(window, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          if (CurrentBackend() != nullptr && (window->style & WS_MINIMIZEBOX) != 0) CurrentBackend()->SetIconic(window, true);
          break;
        case SC_RESTORE:
          if (CurrentBackend() != nullptr && window->iconic) CurrentBackend()->SetIconic(window, false);
          break;
        case SC_MOVE:
          if (CurrentBackend() != nullptr && dialog && CurrentBackend()->Can(window, Ability::kMoveByKeyboard)) {
            CurrentBackend()->BeginMove(window);
          }
          break;
        default:
          break;
      }
      return 0;
    case WM_CLOSE:
      // A dialog's close is its Cancel.
      if (dialog) ::SendMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    // The text messages and the button click, from the program itself or from
    // another program (through the session bus on Linux).
    case WM_SETTEXT:
      SetText(window, reinterpret_cast<const char*>(lParam), true);
      return TRUE;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_GETTEXT: {
      // wParam: the buffer's size with its terminating NUL; returns the bytes copied.
      const int size = wParam > INT_MAX ? INT_MAX : static_cast<int>(wParam);
      return afx::common::CopyText(window->text, reinterpret_cast<char*>(lParam), size);
    }
    case BM_CLICK:
      if (afx::SameClass(window->className, "BUTTON")) ClickButton(window);
      return 0;
    case WM_TIMER: {
      if (!window->framework) return 0;
      const auto& callbacks = window->framework->callbacks;
      const auto it = callbacks.find(static_cast<UINT_PTR>(wParam));
      if (it != callbacks.end() && it->second != nullptr) it->second(window, WM_TIMER, it->first, 0);
      return 0;
    }
    default:
      (void)lParam;
      return 0;
  }
}

}  // namespace afx::detail

// A handle that names no window (null, made up, or kept past its window's end)
// is refused, as the platform refuses a window handle it does not know.
LRESULT SendMessage(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  afx::Window* const window = handle.Get();
  if (window == nullptr) return 0;
  if (window->object != nullptr) return window->object->WindowProc(message, wParam, lParam);
  return afx::detail::DefaultWindowProc(window, message, wParam, lParam);
}

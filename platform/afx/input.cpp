// Input as a backend reports it (afx/backend.h): clicks, keys, the window
// manager's close, minimising and edited texts, dropped for a window that takes
// no input now.
#include "internal.h"

namespace afx {

bool TakesInput(HWND window) {
  if (window == nullptr || !window->enabled) return false;
  return window->parent == nullptr || window->parent->enabled;
}

void ClickButton(HWND button) {
  if (button == nullptr || button->parent == nullptr || !TakesInput(button)) return;
  ::SendMessage(button->parent, WM_COMMAND, MAKEWPARAM(button->id, BN_CLICKED),
                static_cast<LPARAM>(button.Value()));
}

void NotifyClose(HWND dialog) {
  if (!TakesInput(dialog)) return;
  ::SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void PressKey(HWND dialog, UINT virtualKey) {
  if (!TakesInput(dialog)) return;
  switch (virtualKey) {
    case VK_RETURN: {
      // The default button is the first one with the default-button style.
      for (const auto& child : dialog->children) {
        if (afx::SameClass(child->className, "BUTTON") && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          ClickButton(child.get());
          return;
        }
      }
      ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return;
    }
    case VK_ESCAPE:
      ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    case VK_F1:
      ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
      return;
    default:
      return;
  }
}

void NotifyIconic(HWND dialog, bool iconic, SIZE client) {
  if (dialog == nullptr) return;
  dialog->iconic = iconic;
  dialog->client = client;
  if (CurrentBackend() != nullptr) {
    CurrentBackend()->WindowChanged(dialog, Change::Iconic);
    CurrentBackend()->Invalidate(dialog, true);
  }
}

void NotifyText(HWND control, const char* text) {
  if (control != nullptr) detail::SetText(control, text, false);
}

}  // namespace afx

// The system menu's object (CWnd::GetSystemMenu).
#include "internal.h"

// Menus.

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
  if (window_ == nullptr) return FALSE;
  // A separator drops the id and text passed with it.
  if ((flags & MF_SEPARATOR) != 0) {
    window_->systemMenu.push_back({MF_SEPARATOR, 0, ""});
  } else {
    window_->systemMenu.push_back({flags, static_cast<UINT>(id), text != nullptr ? text : ""});
  }
  // The model changes first, so the backend finds the new item when told.
  if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->WindowChanged(window_, afx::Change::Menu);
  return TRUE;
}

// Returns -1 for a menu without a window, which differs from an empty menu's 0.
int CMenu::GetMenuItemCount() const {
  return window_ != nullptr ? static_cast<int>(window_->systemMenu.size()) : -1;
}

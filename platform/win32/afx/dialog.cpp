// Modal dialogs through the system's dialog manager, from the templates that
// windres compiled into the module. The dialog procedure drives the message
// routing: it hands each message to the object, and what no handler took, or a
// handler passed on, goes back to the dialog manager's default handling.
#include "common.h"
#include "internal.h"

#include <commctrl.h>

#include <vector>

namespace afx::win32 {
namespace {

std::vector<HWND> g_modalStack;
std::vector<Dispatch*> g_dispatch;

// The controls the templates name beyond the standard ones (SysIPAddress32) are
// the common controls': register them once, before the first dialog.
void RegisterCommonControls() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_INTERNET_CLASSES | ICC_STANDARD_CLASSES;
    return ::InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)registered;
}

// Centres the dialog over its owner, or on the work area when it has none, and
// keeps it on the screen.
void Centre(HWND dialog) {
  RECT area{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT centre = area;
  HWND owner = ::GetWindow(dialog, GW_OWNER);
  if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &centre);
  RECT rect{};
  ::GetWindowRect(dialog, &rect);
  const POINT at = afx::common::CentredPosition(centre, area, rect.right - rect.left, rect.bottom - rect.top);
  ::SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Messages whose result a dialog procedure returns itself rather than through
// DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return true;
    default:
      return false;
  }
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    ::SetWindowLongPtrW(window, DWLP_USER, lParam);
    dialog->m_hWnd = window;
    Bind(window, dialog);
    if (!g_modalStack.empty()) g_modalStack.back() = window;
  }
  CWnd* object = BoundObject(window);
  if (object == nullptr) return FALSE;

  Dispatch dispatch{window, message, false};
  g_dispatch.push_back(&dispatch);
  const LRESULT result = object->WindowProc(message, wParam, lParam);
  g_dispatch.pop_back();

  if (message == WM_DESTROY) {
    // The controls go before the dialog's last message: unbind everything now.
    ForgetTree(window);
    return FALSE;
  }

  if (message == WM_INITDIALOG) {
    Centre(window);
    return dispatch.defaulted ? TRUE : static_cast<INT_PTR>(result);
  }
  if (dispatch.defaulted) return FALSE;
  if (ReturnsDirectly(message)) return static_cast<INT_PTR>(result);
  ::SetWindowLongPtrW(window, DWLP_MSGRESULT, result);
  return TRUE;
}

}  // namespace

HWND ActiveModalDialog() { return g_modalStack.empty() ? nullptr : g_modalStack.back(); }

Dispatch* CurrentDispatch() { return g_dispatch.empty() ? nullptr : g_dispatch.back(); }

}  // namespace afx::win32

void CDialog::EndDialog(int result) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

int CDialog::DoModal() {
  ASSERT(m_hWnd == nullptr);
  if (m_hWnd != nullptr) return -1;
  afx::win32::RegisterCommonControls();

  HWND owner = afx::common::DialogOwner(this, m_pParentWnd, afx::win32::ActiveModalDialog());
  if (owner != nullptr) owner = ::GetAncestor(owner, GA_ROOT);

  // The running dialog is the innermost modal one from its WM_INITDIALOG on;
  // the stack entry is the owner until then, which serves message boxes alike.
  afx::win32::g_modalStack.push_back(owner);
  const INT_PTR result = ::DialogBoxParamW(afx::win32::Module(), MAKEINTRESOURCEW(m_nIDTemplate), owner,
                                           afx::win32::DialogProc, reinterpret_cast<LPARAM>(this));
  afx::win32::g_modalStack.pop_back();
  if (m_hWnd != nullptr) {
    afx::win32::Unbind(m_hWnd, this);
    m_hWnd = nullptr;
  }
  return static_cast<int>(result);
}

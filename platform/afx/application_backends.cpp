// The application object on the backends: the program file, the icon and the
// message box (the rest is platform/shared/afx/application.cpp).
#include <unistd.h>

#include <climits>
#include <string>

#include "common.h"
#include "internal.h"

namespace afx::common {

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace afx::common

HICON CWinApp::LoadIcon(UINT id) const { return afx::LoadIconResource(static_cast<int>(id)); }

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
  afx::Backend* backend = afx::CurrentBackend();
  if (backend == nullptr) return 0;
  type = afx::common::WithDefaultIcon(type);
  // Owned by the dialog running now, else by the main window.
  HWND owner = afx::detail::ActiveModalDialog();
  if (owner == nullptr && m_pMainWnd != nullptr) owner = m_pMainWnd->m_hWnd;
  return backend->MessageBox(owner, prompt != nullptr ? prompt : "", m_pszAppName, type);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(text, type, helpId);
  afx::Backend* backend = afx::CurrentBackend();
  return backend != nullptr ? backend->MessageBox(afx::detail::ActiveModalDialog(), text, "", type | MB_ICONEXCLAMATION) : 0;
}

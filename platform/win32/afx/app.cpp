// The application object over Win32: the program file, the icon, the message
// box and the string resources (the rest is platform/shared/afx/application.cpp).
#include "common.h"
#include "internal.h"

namespace afx::common {

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      return afx::win32::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace afx::common

// The icon at the system's icon size, from the module's resources.
HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconW(afx::win32::Module(), MAKEINTRESOURCEW(id)); }

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
  type = afx::common::WithDefaultIcon(type);
  // Owned by the dialog running now, else by the main window.
  HWND owner = afx::win32::ActiveModalDialog();
  if (owner == nullptr && m_pMainWnd != nullptr) owner = m_pMainWnd->m_hWnd;
  return ::MessageBoxW(owner, afx::win32::Widen(prompt != nullptr ? prompt : "").c_str(),
                       afx::win32::Widen(m_pszAppName != nullptr ? m_pszAppName : "").c_str(), type);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(text, type, helpId);
  return ::MessageBoxW(afx::win32::ActiveModalDialog(), afx::win32::Widen(text != nullptr ? text : "").c_str(),
                       L"", type | MB_ICONEXCLAMATION);
}

// A string resource of the module, in UTF-8.
BOOL CString::LoadString(UINT id) {
  Empty();
  // With no buffer, the system hands out the resource's own read-only text.
  const wchar_t* text = nullptr;
  const int length = ::LoadStringW(afx::win32::Module(), id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return FALSE;
  *this = afx::win32::Narrow(std::wstring_view(text, static_cast<std::size_t>(length))).c_str();
  return IsEmpty() ? FALSE : TRUE;
}

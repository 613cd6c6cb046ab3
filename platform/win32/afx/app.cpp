// The application object, the message box and the program's resources.
#include "internal.h"

namespace {

CWinApp* g_app = nullptr;

// The file name of a path without directories and without its extension.
std::string BaseName(const std::string& path) {
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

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

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) {
  ASSERT(g_app == nullptr);  // one application object per program
  g_app = this;
  if (appName != nullptr) appName_ = appName;
  SetNames(ExecutablePath().c_str());
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

void CWinApp::SetNames(const char* path) {
  const std::string name = BaseName(path != nullptr ? path : "");
  if (!name.empty()) exeName_ = name;
  m_pszExeName = exeName_.c_str();
  m_pszAppName = appName_.empty() ? exeName_.c_str() : appName_.c_str();
}

// The icon at the system's icon size, from the module's resources.
HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIconW(afx::win32::Module(), MAKEINTRESOURCEW(id)); }

void CWinApp::OnHelp() {}

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
  if ((type & MB_ICONMASK) == 0) {
    switch (type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        type |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
        type |= MB_ICONQUESTION;
        break;
      default:
        break;
    }
  }
  // Owned by the dialog running now, else by the main window.
  HWND owner = afx::win32::ActiveModalDialog();
  if (owner == nullptr && m_pMainWnd != nullptr) owner = m_pMainWnd->m_hWnd;
  return ::MessageBoxW(owner, afx::win32::Widen(prompt != nullptr ? prompt : "").c_str(),
                       afx::win32::Widen(m_pszAppName != nullptr ? m_pszAppName : "").c_str(), type);
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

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

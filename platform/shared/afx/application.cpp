// The application object's parts that are the same on every platform: the one
// object, its names, and the icon its message boxes take by default. Showing the
// box, loading the icon and finding the program file are each platform's own.
#include <algorithm>
#include <string>

#include "common.h"

namespace {

CWinApp* g_app = nullptr;

// The one application object's title and file name, which its m_pszAppName and
// m_pszExeName point to. A function's static: the program's application object
// is constructed during static initialisation, maybe before this file's globals.
struct Names {
  std::string app;
  std::string exe;
};
Names& TheNames() {
  static Names names;
  return names;
}

// The file name of a path without directories and without its extension.
std::string BaseName(const std::string& path) {
#ifdef _WIN32
  constexpr const char* kSeparators = "\\/";
#else
  constexpr const char* kSeparators = "/";
#endif
  std::string name = path.substr(path.find_last_of(kSeparators) + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR appName) {
  ASSERT(g_app == nullptr);  // one application object per program
  g_app = this;
  TheNames() = Names{appName != nullptr ? appName : "", ""};
  afx::common::SetApplicationNames(*this, afx::common::ExecutablePath().c_str());
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

void afx::common::SetApplicationNames(CWinApp& app, const char* path) {
  Names& names = TheNames();
  const std::string name = BaseName(path != nullptr ? path : "");
  if (!name.empty()) names.exe = name;
  app.m_pszExeName = names.exe.c_str();
  app.m_pszAppName = names.app.empty() ? names.exe.c_str() : names.app.c_str();
}

void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

namespace afx::common {

HWND DialogOwner(const CDialog* dialog, const CWnd* parent, HWND running) {
  if (parent != nullptr) return parent->m_hWnd;
  const CWnd* main = AfxGetMainWnd();
  if (main != nullptr && main != dialog && main->m_hWnd != nullptr) return main->m_hWnd;
  return running;
}

POINT CentredPosition(const RECT& over, const RECT& area, LONG width, LONG height) {
  const LONG left = (over.left + over.right) / 2 - width / 2;
  const LONG top = (over.top + over.bottom) / 2 - height / 2;
  return POINT{std::max(area.left, std::min(left, area.right - width)),
               std::max(area.top, std::min(top, area.bottom - height))};
}

UINT WithDefaultIcon(UINT type) {
  if ((type & MB_ICONMASK) != 0) return type;
  switch (type & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
      return type | MB_ICONEXCLAMATION;
    case MB_YESNO:
      return type | MB_ICONQUESTION;
    default:
      return type;
  }
}

}  // namespace afx::common

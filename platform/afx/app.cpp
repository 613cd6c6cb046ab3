// The application object and the message box.
#include <unistd.h>

#include <climits>
#include <string>

#include "internal.h"

namespace {

// Set by the constructor and cleared by the destructor, so AfxGetApp returns null outside that
// span.
CWinApp* g_app = nullptr;

// The file name of a path without directories and without its extension.
std::string BaseName(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole path.
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  // A leading dot starts no extension: "/opt/app.bin" gives "app", but ".profile" stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  // readlink writes no terminating zero, so the string is built from the length.
  return std::string(buffer, static_cast<std::size_t>(length));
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
  // Only the registered object clears the pointer; the end of another leaves it in place.
  if (g_app == this) g_app = nullptr;
}

void CWinApp::SetNames(const char* path) {
  const std::string name = BaseName(path != nullptr ? path : "");
  if (!name.empty()) exeName_ = name;
  // Both pointers look into the member strings, so they must be set again whenever exeName_ or
  // appName_ changes.
  m_pszExeName = exeName_.c_str();
  m_pszAppName = appName_.empty() ? exeName_.c_str() : appName_.c_str();
}

HICON CWinApp::LoadIcon(UINT id) const { return afx::LoadIconResource(static_cast<int>(id)); }

void CWinApp::OnHelp() {}

int CWinApp::DoMessageBox(LPCTSTR prompt, UINT type, UINT) {
  afx::Backend* backend = afx::CurrentBackend();
  // Without a backend no box appears, and the answer 0 is no button's id.
  if (backend == nullptr) return 0;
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
  HWND owner = afx::detail::ActiveModalDialog();
  if (owner == nullptr && m_pMainWnd != nullptr) owner = m_pMainWnd->m_hWnd;
  return backend->MessageBox(owner, prompt != nullptr ? prompt : "", m_pszAppName, type);
}

CWinApp* AfxGetApp() { return g_app; }

CWnd* AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

// While no application object exists, the box goes straight to the backend with an empty title.
int AfxMessageBox(LPCTSTR text, UINT type, UINT helpId) {
  CWinApp* app = AfxGetApp();
  if (app != nullptr) return app->DoMessageBox(text, type, helpId);
  afx::Backend* backend = afx::CurrentBackend();
  return backend != nullptr ? backend->MessageBox(afx::detail::ActiveModalDialog(), text, "", type | MB_ICONEXCLAMATION) : 0;
}

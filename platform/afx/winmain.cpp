// The framework's entry point.
#include "internal.h"

namespace afx::detail {

struct ApplicationStart {
  static void SetNames(CWinApp& app, const char* path) { app.SetNames(path); }
};

}  // namespace afx::detail

int AfxWinMain(int argc, char** argv, afx::Backend& backend, const layer::rc::ResourceTable& resources) {
  afx::Backend* previousBackend = afx::SetBackend(&backend);
  const layer::rc::ResourceTable* previousTable = afx::CurrentResourceTable();
  if (previousTable == nullptr) afx::SetResourceTable(&resources);

  int status = -1;
  if (CWinApp* app = AfxGetApp(); app != nullptr) {
    if (app->m_pszExeName == nullptr || app->m_pszExeName[0] == '\0') {
      afx::detail::ApplicationStart::SetNames(*app, argc > 0 && argv != nullptr ? argv[0] : nullptr);
    }
    // FALSE from InitInstance ends the program without a message loop of ours.
    status = app->InitInstance() ? app->Run() : app->ExitInstance();
  }

  afx::SetResourceTable(previousTable);
  afx::SetBackend(previousBackend);
  return status;
}

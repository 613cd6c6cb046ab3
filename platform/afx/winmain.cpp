// The framework's entry point. Kept apart so that only a program, which links
// its compiled resources, pulls in the reference to them.
#include "internal.h"

int AfxWinMain(int argc, char** argv, afx::Backend& backend) {
  afx::Backend* previousBackend = afx::SetBackend(&backend);
  const layer::rc::ResourceTable* previousTable = afx::CurrentResourceTable();
  if (previousTable == nullptr) afx::SetResourceTable(&g_moduleResources);

  int status = -1;
  if (CWinApp* app = AfxGetApp(); app != nullptr) {
    if (app->m_pszExeName == nullptr || app->m_pszExeName[0] == '\0') {
      app->SetNames(argc > 0 && argv != nullptr ? argv[0] : nullptr);
    }
    // FALSE from InitInstance ends the program without a message loop of ours.
    status = app->InitInstance() ? app->Run() : app->ExitInstance();
  }

  afx::SetResourceTable(previousTable);
  afx::SetBackend(previousBackend);
  return status;
}

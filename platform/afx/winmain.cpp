// The framework's entry point.
#include "common.h"
#include "internal.h"

// Runs the application object from InitInstance to its exit status, with the arguments, backend
// and resource table installed around it and the previous ones put back afterwards, so calls can
// follow or nest.
int __argc = 0;           // NOLINT(bugprone-reserved-identifier)
char** __argv = nullptr;  // NOLINT(bugprone-reserved-identifier)

int AfxWinMain(int argc, char** argv, afx::Backend& backend, const layer::rc::ResourceTable& resources) {
  const int previousArgc = __argc;
  char** const previousArgv = __argv;
  __argc = argc;
  __argv = argv;
  afx::Backend* previousBackend = afx::SetBackend(&backend);
  const layer::rc::ResourceTable* previousTable = afx::CurrentResourceTable();
  // A table set earlier wins over the argument.
  if (previousTable == nullptr) afx::SetResourceTable(&resources);

  // Returned as is when no application object exists.
  int status = -1;
  if (CWinApp* app = AfxGetApp(); app != nullptr) {
    if (app->m_pszExeName == nullptr || app->m_pszExeName[0] == '\0') {
      afx::common::SetApplicationNames(*app, argc > 0 && argv != nullptr ? argv[0] : nullptr);
    }
    // FALSE from InitInstance ends the program without a message loop of ours.
    status = app->InitInstance() ? app->Run() : app->ExitInstance();
  }

  __argc = previousArgc;
  __argv = previousArgv;
  // Null again if this call installed resources, so no pointer to it outlasts the call.
  afx::SetResourceTable(previousTable);
  afx::SetBackend(previousBackend);
  return status;
}

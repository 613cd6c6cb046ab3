// The framework's entry point on Windows: the application object's InitInstance
// and, when it asks for one, its Run.
#include "internal.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  // FALSE from InitInstance ends the program without a message loop of ours.
  return app->InitInstance() ? app->Run() : app->ExitInstance();
}

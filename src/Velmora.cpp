// The application object: runs the main window and ends when it closes.
#include "Velmora.h"

#include "VelmoraDlg.h"

BEGIN_MESSAGE_MAP(CVelmoraApp, CWinApp)
  ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CVelmoraApp::CVelmoraApp() {}

// The one application object.
CVelmoraApp theApp;

BOOL CVelmoraApp::InitInstance() {
  Enable3dControlsStatic();

  CVelmoraDlg dlg;
  m_pMainWnd = &dlg;
  dlg.DoModal();

  // The dialog has closed: end the application rather than start a message loop.
  return FALSE;
}

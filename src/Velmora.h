// The application object of Velmora.
#pragma once

#include "afx/afxwin.h"
#include "resource.h"

class CVelmoraApp : public CWinApp {
 public:
  CVelmoraApp();

  // Runs the main window modally; FALSE ends the program when it closes.
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};

extern CVelmoraApp theApp;

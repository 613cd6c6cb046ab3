// The application object of Velmora.
#pragma once

#include "afx/afxwin.h"
#include "resource.h"

class CVelmoraApp : public CWinApp {
 public:
  CVelmoraApp();

  // Answers the command line, or runs the main window modally; FALSE ends the
  // program when it closes.
  BOOL InitInstance() override;
  // The exit status: 0, or the command line's fault (2), or 1.
  int ExitInstance() override;

  DECLARE_MESSAGE_MAP()

 private:
  int m_nExitCode;
};

extern CVelmoraApp theApp;

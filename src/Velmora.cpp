// The application object: reads the command line, runs the main window and
// ends when it closes.
#include "Velmora.h"

#include <cstdio>

#include "CommandLine.h"
#include "ProgramVersion.h"
#include "VelmoraDlg.h"

// Turns the command line into one of four outcomes: help text, version text, a refusal message, or
// the main dialog run modally. InitInstance does all the work and returns FALSE on every path, so
// no message loop starts. The result travels through m_nExitCode, which InitInstance sets and
// ExitInstance hands back as the process exit code.
BEGIN_MESSAGE_MAP(CVelmoraApp, CWinApp)
  ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CVelmoraApp::CVelmoraApp() : m_nExitCode(0) {}

// The one application object.
CVelmoraApp theApp;

BOOL CVelmoraApp::InitInstance() {
  // The command line is answered before any window opens.
  m_nExitCode = 0;
  const CVelmoraCommandLine commandLine = ParseVelmoraCommandLine(__argc, __argv);
  switch (commandLine.m_action) {
    case CVelmoraCommandLine::kShowHelp:
      m_nExitCode = WriteAnswer("velmora", kVelmoraUsage);
      return FALSE;
    case CVelmoraCommandLine::kShowVersion: {
      const CString version = ProgramVersionText();
      if (version.IsEmpty()) {
        std::fputs("velmora: the program file has no version block\n", stderr);
        m_nExitCode = 1;
        return FALSE;
      }
      CString line = version;
      line += "\n";
      m_nExitCode = WriteAnswer("velmora", line);
      return FALSE;
    }
    case CVelmoraCommandLine::kRefused:
      std::fprintf(stderr, "%s\n", static_cast<LPCSTR>(commandLine.m_strError));
      if (commandLine.m_bShowUsage) std::fputs(kVelmoraUsage, stderr);
      m_nExitCode = 2;
      return FALSE;
    case CVelmoraCommandLine::kRunWindow:
      break;
  }

  Enable3dControlsStatic();

  CVelmoraDlg dlg;
  dlg.m_strServerAddress = commandLine.m_strServer;
  m_pMainWnd = &dlg;
  dlg.DoModal();

  // The dialog has closed: end the application rather than start a message loop.
  return FALSE;
}

int CVelmoraApp::ExitInstance() { return m_nExitCode; }

// The application object: reads the command line, runs the main window and
// ends when it closes.
#include "Velmora.h"

#include <cstdio>
#include <vector>

#include "CommandLine.h"
#include "VelmoraDlg.h"
#include "win/version.h"

BEGIN_MESSAGE_MAP(CVelmoraApp, CWinApp)
  ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CVelmoraApp::CVelmoraApp() : m_nExitCode(0) {}

// The one application object.
CVelmoraApp theApp;

namespace {

// "ProductName FILEVERSION" from the program file's version block, as
// "Velmora 1.0.0.2"; empty when the file has none.
CString VersionText() {
  CString text;
  char path[MAX_PATH];
  const DWORD length = GetModuleFileName(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return text;
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSize(path, &handle);
  if (size == 0) return text;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfo(path, handle, size, block.data())) return text;
  void* value = nullptr;
  UINT valueLength = 0;
  if (!VerQueryValue(block.data(), "\\", &value, &valueLength) || valueLength < sizeof(VS_FIXEDFILEINFO)) {
    return text;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  CString name = "Velmora";
  void* translation = nullptr;
  UINT translationLength = 0;
  if (VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &translation, &translationLength) &&
      translationLength >= sizeof(DWORD)) {
    const auto* words = static_cast<const WORD*>(translation);
    CString key;
    key.Format("\\StringFileInfo\\%04x%04x\\ProductName", words[0], words[1]);
    void* product = nullptr;
    UINT productLength = 0;
    if (VerQueryValue(block.data(), key, &product, &productLength) && productLength > 1) {
      name = static_cast<const char*>(product);
    }
  }
  text.Format("%s %u.%u.%u.%u", static_cast<LPCSTR>(name), static_cast<unsigned>(fixed->dwFileVersionMS >> 16),
              static_cast<unsigned>(fixed->dwFileVersionMS & 0xFFFF),
              static_cast<unsigned>(fixed->dwFileVersionLS >> 16),
              static_cast<unsigned>(fixed->dwFileVersionLS & 0xFFFF));
  return text;
}

}  // namespace

BOOL CVelmoraApp::InitInstance() {
  // The command line is answered before any window opens.
  m_nExitCode = 0;
  const CVelmoraCommandLine commandLine = ParseVelmoraCommandLine(__argc, __argv);
  switch (commandLine.m_action) {
    case CVelmoraCommandLine::kShowHelp:
      m_nExitCode = WriteAnswer("velmora", kVelmoraUsage);
      return FALSE;
    case CVelmoraCommandLine::kShowVersion: {
      const CString version = VersionText();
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

// The main window and the About box.
#include "VelmoraDlg.h"

#include "SyncCommand.h"
#include "win/systime.h"

// CAboutBox

CAboutBox::CAboutBox() : CDialog(CAboutBox::IDD) {}

void CAboutBox::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BEGIN_MESSAGE_MAP(CAboutBox, CDialog)
END_MESSAGE_MAP()

// CVelmoraDlg

CVelmoraDlg::CVelmoraDlg(CWnd* pParent) : CDialog(CVelmoraDlg::IDD, pParent) {
  m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

void CVelmoraDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_OFFSET, m_offsetLabel);
  DDX_Control(pDX, IDC_SYNCED_TIME, m_syncedTimeLabel);
  DDX_Control(pDX, IDC_CLOCK, m_clockLabel);
}

BEGIN_MESSAGE_MAP(CVelmoraDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_BN_CLICKED(IDC_SYNC, OnSyncButton)
  ON_WM_TIMER()
  ON_BN_CLICKED(IDC_EXIT, OnExitButton)
END_MESSAGE_MAP()

BOOL CVelmoraDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // The About item goes at the end of the system menu. Its command keeps the
  // low four bits clear, because the system uses them.
  static_assert((IDM_ABOUTBOX & 0xFFF0) == IDM_ABOUTBOX);
  CMenu* pSysMenu = GetSystemMenu(FALSE);
  if (pSysMenu != nullptr) {
    CString strAboutMenu;
    strAboutMenu.LoadString(IDS_ABOUT_ITEM);
    if (!strAboutMenu.IsEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  SetDlgItemText(IDC_CLOCK, "");
  SetDlgItemText(IDC_SYNCED_TIME, "");
  SetDlgItemText(IDC_OFFSET, "");
  if (!m_strServerAddress.IsEmpty()) SetDlgItemText(IDC_SERVER_ADDRESS, m_strServerAddress);

  if (SetTimer(CLOCK_TIMER_ID, 500, nullptr) == 0) {
    AfxMessageBox("too much timers !");
    return FALSE;
  }
  return TRUE;
}

void CVelmoraDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutBox dlgAbout;
    dlgAbout.DoModal();
  } else {
    CDialog::OnSysCommand(nID, lParam);
  }
}

// Minimised, the window shows the icon centred in its client area; otherwise the
// controls are all there is to paint.
void CVelmoraDlg::OnPaint() {
  if (IsIconic()) {
    CPaintDC dc(this);

    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;

    dc.DrawIcon(x, y, m_hIcon);
  } else {
    CDialog::OnPaint();
  }
}

// The icon shown while the minimised window is dragged.
HCURSOR CVelmoraDlg::OnQueryDragIcon() { return m_hIcon; }

namespace {

// The synchronise command as the window runs it: its texts go into the labels
// at the moment the command knows them, so a program that reads them over the
// bus or by window messages sees what the console would print.
class CWindowSyncCommand final : public CSyncCommand {
 public:
  CWindowSyncCommand(LPCSTR serverAddress, CStatic& offsetLabel, CStatic& syncedTimeLabel)
      : CSyncCommand(serverAddress), m_offsetLabel(offsetLabel), m_syncedTimeLabel(syncedTimeLabel) {}

 protected:
  void ShowOffset(const CString& text) override { m_offsetLabel.SetWindowText(text); }
  void ShowSyncedTime(const CString& text) override { m_syncedTimeLabel.SetWindowText(text); }

 private:
  CStatic& m_offsetLabel;
  CStatic& m_syncedTimeLabel;
};

}  // namespace

// The synchronise command, with the date check around it, on the server in the
// address field.
void CVelmoraDlg::OnSyncButton() {
  CString serverAddress;
  GetDlgItemText(IDC_SERVER_ADDRESS, serverAddress);
  CWindowSyncCommand command(serverAddress, m_offsetLabel, m_syncedTimeLabel);
  command.Run();
}

CString CVelmoraDlg::SynchroniseClock(char separator) {
  CString serverAddress;
  GetDlgItemText(IDC_SERVER_ADDRESS, serverAddress);
  CWindowSyncCommand command(serverAddress, m_offsetLabel, m_syncedTimeLabel);
  return command.Synchronise(separator);
}

void CVelmoraDlg::OnTimer(UINT_PTR nIDEvent) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  m_strClock.Format("%04d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                    st.wSecond);
  SetDlgItemText(IDC_CLOCK, m_strClock);
  Invalidate(TRUE);

  CDialog::OnTimer(nIDEvent);
}

void CVelmoraDlg::OnExitButton() { OnOK(); }

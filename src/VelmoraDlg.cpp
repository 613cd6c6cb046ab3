// The main window and the About box.
#include "VelmoraDlg.h"

#include "Sntp.h"
#include "win/systime.h"
#include "win/winsock.h"

namespace {

// The exchange is written for Windows Sockets 1.1 and asks the standard port.
constexpr WORD kWinsockVersion = MAKEWORD(1, 1);
constexpr int kSntpPort = 123;

}  // namespace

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

// The synchronise command, with a date check around it: a synchronisation that
// would move the local date backwards is undone.
void CVelmoraDlg::OnSyncButton() {
  // The instant to return to is kept as an instant, in UTC. A local calendar
  // record cannot stand in for it: in the hour that a daylight-saving change
  // repeats it names two instants, and writing it back would pick one of them.
  const CNtpTimestamp startTime = CNtpTimestamp::Now();
  const ULONGLONG startTicks = GetTickCount64();
  SYSTEMTIME before;
  GetLocalTime(&before);
  CString beforeText;
  beforeText.Format("%04d-%02d-%02d", before.wYear, before.wMonth, before.wDay);

  const CString afterText = SynchroniseClock('-');

  // A failed synchronisation never touched the clock: there is nothing to undo,
  // and writing the start time back would only lose the time the command took.
  if (afterText.IsEmpty()) return;

  // The dates are compared as the user reads them, in local time.
  if (beforeText.Compare(afterText) > 0) {
    // Undo the step, but keep the time the command took, measured on the
    // monotonic clock, so the clock stands where it would have without the
    // command. Set in UTC, like the step itself, with the privilege for that
    // one call.
    const double elapsedSeconds = static_cast<double>(GetTickCount64() - startTicks) / 1000.0;
    CTimeServerClient client;
    client.SetSystemClock(startTime + elapsedSeconds);
  }
}

CString CVelmoraDlg::SynchroniseClock(char separator) {
  CString result;
  CString syncedTimeText;
  CString offsetText;
  CString serverAddress;
  CTimeServerClient client;
  SntpReply reply;

  GetDlgItemText(IDC_SERVER_ADDRESS, serverAddress);

  WSADATA wsaData;
  if (WSAStartup(kWinsockVersion, &wsaData) != 0) return result;
  if (wsaData.wVersion != kWinsockVersion) {
    WSACleanup();
    return result;
  }

  if (client.QueryServer(serverAddress, reply, kSntpPort)) {
    // Whole milliseconds, truncated toward zero. Held in 64 bits, so an offset of
    // 24.9 days or more shows its true size instead of wrapping.
    const auto offsetMs = static_cast<long long>(reply.localClockOffset * 1000.0);
    offsetText.Format("%.3f ms\n", static_cast<double>(offsetMs) / 1000.0 * 1000.0);
    m_offsetLabel.SetWindowText(offsetText);

    // The clock takes the full offset, not the truncated one; positive means the
    // local clock is behind the server and steps forward.
    const CNtpTimestamp corrected = CNtpTimestamp::Now() + reply.localClockOffset;
    if (client.SetSystemClock(corrected)) {
      SYSTEMTIME st;
      GetLocalTime(&st);
      result.Format("%04d%c%02d%c%02d", st.wYear, separator, st.wMonth, separator, st.wDay);
      syncedTimeText.Format("%04d-%02d-%02d, %02d:%02d:%02d.%03d\n", st.wYear, st.wMonth, st.wDay,
                            st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
      m_syncedTimeLabel.SetWindowText(syncedTimeText);
    }
  }

  WSACleanup();
  return result;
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

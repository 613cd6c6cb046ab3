// The main window (the running clock, and hidden, the synchronisation controls)
// and the About box.
#pragma once

#include "afx/afxwin.h"
#include "resource.h"

class CVelmoraDlg : public CDialog {
 public:
  explicit CVelmoraDlg(CWnd* pParent = nullptr);

  enum { IDD = IDD_MAIN };

  // The server the address field starts with (the command line's --server);
  // empty leaves the field blank.
  CString m_strServerAddress;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnSyncButton();
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnExitButton();

  // One synchronisation with the server in the address field. Returns the local
  // date afterwards as year, month and day joined by `separator`, or an empty
  // text when the clock was not set.
  CString SynchroniseClock(char separator);

  DECLARE_MESSAGE_MAP()

  CString m_strClock;         // the clock text last written by the timer
  CStatic m_offsetLabel;      // 1005: offset of the last synchronisation
  CStatic m_syncedTimeLabel;  // 1003: local time after the last synchronisation
  CStatic m_clockLabel;       // 1002: the running clock
  HICON m_hIcon;              // the application icon
};

class CAboutBox : public CDialog {
 public:
  CAboutBox();

  enum { IDD = IDD_ABOUTBOX };

 protected:
  void DoDataExchange(CDataExchange* pDX) override;

  DECLARE_MESSAGE_MAP()
};

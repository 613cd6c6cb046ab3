// The dialog framework: application object, windows, dialogs, controls, menus,
// device contexts and message routing tables.
#pragma once

#include "afx/afxstr.h"
#include "afx/object.h"
#include "afx/winuser.h"
#include "win/trace.h"
#include "win/types.h"

#define afx_msg

class CCmdTarget;
class CMenu;
class CDataExchange;

// Message routing tables. A class's table is searched in order, the first entry
// that matches wins; a message no entry matches goes to the base class's table,
// and from the root to the window's default handling.
struct AFX_MSGMAP_ENTRY {
  UINT message;  // WM_*; 0 ends the table
  UINT code;     // WM_COMMAND: the notification code (0 for a plain command)
  UINT id;       // WM_COMMAND: the command or control id
  LRESULT (*handler)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*baseMap)();  // null at the root
  const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                  \
 protected:                                    \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                           \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }      \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                      \
    using ThisClass [[maybe_unused]] = theClass;                                         \
    using TheBaseClass = baseClass;                                                      \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                   \
  { 0, 0, 0, nullptr }                                                      \
  }                                                                         \
  ;                                                                         \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                              \
  }

#define ON_COMMAND(id, memberFxn)                                          \
  {WM_COMMAND, 0, static_cast<UINT>(id),                                   \
   [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                     \
     static_cast<ThisClass*>(target)->memberFxn();                         \
     return 0;                                                             \
   }},
#define ON_CONTROL(code, id, memberFxn)                                    \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id),             \
   [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                     \
     static_cast<ThisClass*>(target)->memberFxn();                         \
     return 0;                                                             \
   }},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_WM_SYSCOMMAND()                                                  \
  {WM_SYSCOMMAND, 0, 0,                                                     \
   [](CCmdTarget* target, WPARAM wParam, LPARAM lParam) -> LRESULT {        \
     static_cast<ThisClass*>(target)->OnSysCommand(static_cast<UINT>(wParam), lParam); \
     return 0;                                                              \
   }},
#define ON_WM_PAINT()                                                       \
  {WM_PAINT, 0, 0,                                                          \
   [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                      \
     static_cast<ThisClass*>(target)->OnPaint();                            \
     return 0;                                                              \
   }},
#define ON_WM_QUERYDRAGICON()                                               \
  {WM_QUERYDRAGICON, 0, 0,                                                  \
   [](CCmdTarget* target, WPARAM, LPARAM) -> LRESULT {                      \
     return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(target)->OnQueryDragIcon()); \
   }},
#define ON_WM_TIMER()                                                       \
  {WM_TIMER, 0, 0,                                                          \
   [](CCmdTarget* target, WPARAM wParam, LPARAM) -> LRESULT {               \
     static_cast<ThisClass*>(target)->OnTimer(static_cast<UINT_PTR>(wParam)); \
     return 0;                                                              \
   }},

// Anything that has a routing table.
class CCmdTarget : public CObject {
 public:
  // Routes a command (WM_COMMAND's id and notification code) through this
  // object's tables; TRUE when an entry handled it.
  virtual BOOL OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // The first entry of the table chain for this message; null when none.
  const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT code, UINT id) const;
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(LONG l, LONG t, LONG r, LONG b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}  // NOLINT: as the platform's
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }  // NOLINT
  operator LPCRECT() const { return this; }  // NOLINT
};

class CWnd : public CCmdTarget {
 public:
  CWnd() = default;
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The object bound to a window, or a temporary one the window owns.
  static CWnd* FromHandle(HWND window);

  // The window's text, UTF-8. An address field keeps its own rule: one to four
  // dotted numbers, anything else leaves it blank, and it reads "0.0.0.0" then.
  void SetWindowText(LPCTSTR text);
  void GetWindowText(CString& text) const;
  // At most maxCount - 1 bytes and a terminating zero, never half a character;
  // returns the bytes copied.
  int GetWindowText(LPTSTR buffer, int maxCount) const;
  // In bytes of UTF-8.
  int GetWindowTextLength() const;

  // The control id of this dialog, as an object (a temporary one, owned by the
  // window, when nothing is bound to it); null when there is no such control.
  CWnd* GetDlgItem(int id) const;
  void SetDlgItemText(int id, LPCTSTR text);
  // The control's text; an unknown id reads as empty. Returns its length.
  int GetDlgItemText(int id, CString& text) const;
  int GetDlgItemText(int id, LPTSTR buffer, int maxCount) const;

  // Asks for the window to be painted again (WM_PAINT), later, from the loop.
  void Invalidate(BOOL erase = TRUE);
  BOOL IsIconic() const;
  BOOL IsWindowVisible() const;
  BOOL IsWindowEnabled() const;
  void GetClientRect(LPRECT rect) const;
  void GetWindowRect(LPRECT rect) const;
  // Delivers the message now, through the window's routing tables, and returns
  // its result.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // The caption's icon (bigIcon FALSE: the small one); returns the previous one.
  HICON SetIcon(HICON icon, BOOL bigIcon);
  HICON GetIcon(BOOL bigIcon) const;
  // Sends WM_TIMER (or calls callback, when given) every elapseMs (10 at the
  // least); the same id again restarts it. Returns the timer's id, or 0 when the
  // timer cannot be created.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC callback);
  // FALSE when the window has no timer of that id.
  BOOL KillTimer(UINT_PTR id);
  // revert FALSE: the window's menu, to change; TRUE: reset it, returns null.
  CMenu* GetSystemMenu(BOOL revert) const;

  // Binds this object to control id of parent.
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  // Runs DoDataExchange: TRUE from the controls into the object, FALSE back.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // The window's message handling: the routing tables, then the default handling.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  virtual void DoDataExchange(CDataExchange* dx);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  // Default handlers, for derived classes to pass messages on.
  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnTimer(UINT_PTR id);

  DECLARE_MESSAGE_MAP()

  friend class CDataExchange;
};

class CStatic : public CWnd {};

class CMenu {
 public:
  explicit CMenu(HWND window) : window_(window) {}
  // MF_SEPARATOR, or MF_STRING with the item's command id and text.
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
  int GetMenuItemCount() const;

 private:
  HWND window_;
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;  // TRUE: from the controls into the object
  CWnd* m_pDlgWnd;
};

// Binds control to the dialog's control id, once.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

class CDC {
 public:
  CDC() = default;
  virtual ~CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon);
  BOOL DrawIcon(POINT point, HICON icon) { return DrawIcon(point.x, point.y, icon); }
};

// The device context of one WM_PAINT: begins painting on construction, ends it on destruction.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window);
  ~CPaintDC() override;

 protected:
  HWND m_hWnd;
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);

  // Runs the dialog modally; returns what EndDialog was given, -1 when the
  // dialog cannot be created.
  virtual int DoModal();
  // Ends the modal loop once the current message has been handled; DoModal
  // then returns result.
  void EndDialog(int result);
  // Before the dialog shows: binds the controls (UpdateData(FALSE)). TRUE lets
  // the system set the focus.
  virtual BOOL OnInitDialog();

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCmdMsg(UINT id, UINT code, WPARAM wParam, LPARAM lParam) override;

 protected:
  // IDOK: takes the controls' data (UpdateData(TRUE)) and ends with IDOK.
  virtual void OnOK();
  // IDCANCEL, Escape and the window's close: ends with IDCANCEL.
  virtual void OnCancel();

  UINT m_nIDHelp;
  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()
};

class CWinThread : public CCmdTarget {
 public:
  CWnd* m_pMainWnd = nullptr;
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return 0; }
  virtual int Run() { return ExitInstance(); }
};

class CWinApp : public CWinThread {
 public:
  // appName null: the title is the executable's file name without extension.
  explicit CWinApp(LPCTSTR appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  LPCTSTR m_pszAppName = nullptr;  // the application title
  LPCTSTR m_pszExeName = nullptr;  // the executable's file name without extension

  HICON LoadIcon(UINT id) const;
  // The platform's three-dimensional control look is the only look here.
  BOOL Enable3dControlsStatic() { return TRUE; }
  virtual int DoMessageBox(LPCTSTR prompt, UINT type, UINT helpId);

  // The standard Help command: there is no help file to show on Linux.
  afx_msg void OnHelp();

  DECLARE_MESSAGE_MAP()
};

// The one application object, or null before it is constructed.
CWinApp* AfxGetApp();
// The application's m_pMainWnd (the dialog InitInstance runs), or null.
CWnd* AfxGetMainWnd();
// A modal message box with the application title as caption; an OK box without
// an icon of its own gets the warning icon. Returns the button chosen.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);

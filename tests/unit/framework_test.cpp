// The dialog framework on the headless backend: routing tables, dialogs from
// templates laid out in dialog units, modal runs, timers, keys, the address
// field, strings and the entry point.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "afx/afxwin.h"
#include "afx/backend.h"
#include "headless_backend.h"
#include "layer/clock.h"
#include "scoped_state.h"
#include "simulated_clock.h"
#include "win/systime.h"
#include "win/version.h"

using namespace std::chrono_literals;
using afx::headless::HeadlessBackend;

namespace {

// These ids tie the templates below to the tests: DoModal finds a template by its number, and the
// modal loop callbacks tell nested dialogs apart by it.
constexpr int kDialog = 500;
constexpr int kOwned = 501;
constexpr int kNoDefault = 502;
constexpr int kAddress = 9;

// The order matters. The hidden default button 10 stands before the visible default button 30,
// which is how the Enter test can tell that the first one is taken, and one test compares the
// created children with this table index by index.
const layer::rc::DialogControl kControls[] = {
    {"STATIC", -1, "hidden label", 7, 7, 36, 8, WS_CHILD | SS_LEFT, 0},
    {"BUTTON", 10, "first default", 31, 7, 43, 8, WS_CHILD | BS_DEFPUSHBUTTON, 0},
    {"STATIC", 20, "shown", 7, 7, 67, 8, WS_CHILD | WS_VISIBLE | SS_LEFT, 0},
    {"BUTTON", 30, "second default", 31, 7, 43, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0},
    {"SysIPAddress32", kAddress, "IPAddress2", 7, 7, 67, 8, WS_CHILD | WS_TABSTOP, 0},
};
// The button is a plain one, not a default one, so in a dialog built from this table Enter finds
// no button to click and becomes IDOK.
const layer::rc::DialogControl kPlainButton[] = {
    {"BUTTON", 40, "plain", 10, 10, 40, 14, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0},
};

// There is a minimise box but neither a sizing border nor a maximise box, which is why the system
// menu test expects Restore, Move, Minimize and Close but no Size and no Maximize.
constexpr DWORD kStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT;

const layer::rc::DialogTemplate kDialogs[] = {
    {kDialog, true, 0x0804, 0, 0, 90, 22, kStyle, WS_EX_APPWINDOW, "Main", 72, 0, false, 1, "Times New Roman",
     kControls, std::size(kControls)},
    {kOwned, false, 0x0804, 0, 0, 40, 20, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
     "Owned", 9, 0, false, 1, "Sans", kPlainButton, std::size(kPlainButton)},
    {kNoDefault, false, 0x0804, 0, 0, 40, 20, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT, 0, "Plain", 9, 0,
     false, 1, "Sans", kPlainButton, std::size(kPlainButton)},
};
// String 8 exists with an empty text, so that LoadString can be seen to report it as not loaded,
// just like number 9, which is not in the table.
const layer::rc::StringEntry kStrings[] = {{7, 0x0804, "seven"}, {8, 0x0804, ""}};
const layer::rc::ResourceTable kTable = {kDialogs, std::size(kDialogs), kStrings, std::size(kStrings), nullptr, 0,
                                         nullptr, nullptr, 0};

// What the routing sends where, in the order it happened.
std::vector<std::string> g_calls;

// The one application object of this program, and the last stop for a command that no dialog
// routes. Its handlers only write to g_calls, so a test can see that a command came this far.
class CTestApp : public CWinApp {
 public:
  // Compares the current table's address with kTable, so the recorded text proves that AfxWinMain
  // installed the resources before it called this.
  BOOL InitInstance() override {
    g_calls.push_back(afx::CurrentResourceTable() == &kTable ? "InitInstance on the program's resources"
                                                              : "InitInstance");
    return FALSE;
  }
  // InitInstance returns FALSE, and AfxWinMain still has to hand back this 7 as the exit status.
  int ExitInstance() override { return 7; }

 protected:
  afx_msg void OnAppCommand() { g_calls.push_back("app 600"); }
  afx_msg void OnHelpCommand() { g_calls.push_back("app help"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
  ON_COMMAND(600, OnAppCommand)
  ON_COMMAND(ID_HELP, OnHelpCommand)
END_MESSAGE_MAP()

CTestApp theTestApp;

// The middle level of the routing chain, between CTestDlg and the framework's CDialog. Its
// handlers record their own names, so the tests can tell which level took a message.
class CBaseDlg : public CDialog {
 public:
  explicit CBaseDlg(UINT id, CWnd* parent = nullptr) : CDialog(id, parent) {}

 protected:
  afx_msg void OnBase100() { g_calls.push_back("base 100"); }
  afx_msg void OnBase200() { g_calls.push_back("base 200"); }
  // Records first and then calls the framework's handler, so the list shows the order in which the
  // levels ran.
  afx_msg void OnTimer(UINT_PTR id) {
    g_calls.push_back("base timer " + std::to_string(id));
    CDialog::OnTimer(id);
  }
  DECLARE_MESSAGE_MAP()
};

// Command 100 is also routed by CTestDlg and so must not arrive here from one of its dialogs,
// while 200 is routed here alone and must.
BEGIN_MESSAGE_MAP(CBaseDlg, CDialog)
  ON_COMMAND(100, OnBase100)
  ON_COMMAND(200, OnBase200)
  ON_WM_TIMER()
END_MESSAGE_MAP()

class CTestDlg : public CBaseDlg {
 public:
  // Uses the main template unless told otherwise; the id is not checked here, so a number without
  // a template fails later, in DoModal.
  explicit CTestDlg(UINT id = kDialog, CWnd* parent = nullptr) : CBaseDlg(id, parent) {}

  // A test's hook into initialisation. Its result becomes OnInitDialog's result, and without a
  // hook that is TRUE.
  std::function<BOOL(CTestDlg&)> onInit;
  std::vector<std::string> clockSeen;  // the local time at each tick of timer 5
  using CDialog::EndDialog;
  using CWnd::SetTimer;

 protected:
  BOOL OnInitDialog() override {
    // The framework's own initialisation runs before the hook, so a hook may set timers or end the
    // dialog on a window that is already set up.
    CDialog::OnInitDialog();
    return onInit ? onInit(*this) : TRUE;
  }
  void OnOK() override {
    // The note is made before the base class ends the dialog with IDOK, so a test sees both the
    // call and the result.
    g_calls.push_back("OnOK");
    CDialog::OnOK();
  }
  afx_msg void OnFirst100() { g_calls.push_back("derived 100 first"); }
  afx_msg void OnSecond100() { g_calls.push_back("derived 100 second"); }
  afx_msg void OnClicked10() { g_calls.push_back("clicked 10"); }
  afx_msg void OnClicked30() { g_calls.push_back("clicked 30"); }
  afx_msg void OnClicked40() { g_calls.push_back("clicked 40"); }
  // Three ids matter: 5 also samples the local time, 6 is recorded but not passed on to the base,
  // and others such as 3 are passed on. That lets a test see a message stop at this level or go
  // further.
  afx_msg void OnTimer(UINT_PTR id) {
    if (id == 5) {
      SYSTEMTIME st;
      GetLocalTime(&st);
      CString text;
      // The milliseconds are padded to three digits, so a tick at 300 ms after 09:04:07 reads
      // "09:04:07.300" and can be compared as text.
      text.Format("%02d:%02d:%02d.%03d", st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
      clockSeen.push_back(static_cast<LPCSTR>(text));
    }
    g_calls.push_back("derived timer " + std::to_string(id));
    if (id != 6) CBaseDlg::OnTimer(id);
  }
  DECLARE_MESSAGE_MAP()
};

// The two entries for 100 are deliberate: the table is searched from the top, so OnFirst100 runs
// and OnSecond100 must not.
BEGIN_MESSAGE_MAP(CTestDlg, CBaseDlg)
  ON_COMMAND(100, OnFirst100)
  ON_COMMAND(100, OnSecond100)
  ON_BN_CLICKED(10, OnClicked10)
  ON_BN_CLICKED(30, OnClicked30)
  ON_BN_CLICKED(40, OnClicked40)
  ON_WM_TIMER()
END_MESSAGE_MAP()

class Framework : public ::testing::Test {
 protected:
  // g_calls is a global that outlives each test, so calls left by an earlier one would otherwise
  // be counted in the next.
  void SetUp() override {
    g_calls.clear();
  }

  // Members are built in this order and destroyed in reverse. The backend must exist before it is
  // installed, and it is taken out of use before it is destroyed.
  testing_support::ScopedResourceTable resources_{&kTable};
  HeadlessBackend backend_;
  afx::headless::ScopedBackend installed_{backend_};
};

TEST_F(Framework, RoutingSearchesTheTableInOrderThenTheBasesThenTheApplication) {
  struct Case {
    const char* name;
    // The low word is the command or control id, the high word the notification code. BN_CLICKED
    // is 0, the same as a menu command's code, so MAKEWPARAM(30, 5) names the same button but is
    // no click.
    WPARAM wParam;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"the first of two entries for one command wins", MAKEWPARAM(100, 0), {"derived 100 first"}},
      {"a command only the base routes reaches the base", MAKEWPARAM(200, 0), {"base 200"}},
      {"a control notification is matched by id and code", MAKEWPARAM(30, BN_CLICKED), {"clicked 30"}},
      {"a notification other than the click is not a click", MAKEWPARAM(30, 5), {}},
      {"a command no window routes goes on to the application", MAKEWPARAM(600, 0), {"app 600"}},
      {"the standard Help command reaches the application", MAKEWPARAM(ID_HELP, 0), {"app help"}},
      {"a command nobody routes is dropped", MAKEWPARAM(999, 0), {}},
      {"IDOK goes to the overridden OnOK through the framework's table", MAKEWPARAM(IDOK, 0), {"OnOK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    CTestDlg dlg;
    // The callback stands in for the modal loop: it runs inside DoModal with the dialog's handle.
    // It has to end the dialog before it returns, or DoModal gives -1.
    backend_.OnModalLoop([&](HWND dialog) {
      SendMessage(dialog, WM_COMMAND, c.wParam, 0);
      // In the IDOK row OnOK has already ended the dialog, and a second EndDialog would blur its
      // result. In the other rows 42, which no handler returns, shows that the command left the
      // dialog open.
      if (!dialog->ended) dlg.EndDialog(42);
    });
    EXPECT_EQ(dlg.DoModal(), c.wParam == MAKEWPARAM(IDOK, 0) ? IDOK : 42);
    EXPECT_EQ(g_calls, c.calls);
  }
}

// The messages are sent directly with no timer running, so the test is about routing alone.
TEST_F(Framework, MessagesFallThroughTheChainToTheDefaultHandling) {
  CTestDlg dlg;
  backend_.OnModalLoop([&](HWND dialog) {
    // Derived first, it passes on to the base, which passes on to the default
    // handling (that calls no callback here).
    SendMessage(dialog, WM_TIMER, 3, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"derived timer 3", "base timer 3"}));
    g_calls.clear();
    // OnTimer in CTestDlg does not call its base for id 6, so the chain stops after one entry.
    SendMessage(dialog, WM_TIMER, 6, 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"derived timer 6"}));
    // Nothing routes WM_CLOSE: the default handling makes it the dialog's Cancel.
    SendMessage(dialog, WM_CLOSE, 0, 0);
  });
  // The callback never calls EndDialog, so IDCANCEL can only come from the default handling of
  // WM_CLOSE.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(Framework, DialogIsLaidOutInDialogUnitsOfTheMeasuredFontAndCentredOnTheScreen) {
  struct Case {
    const char* name;
    // The two numbers are the base units: a horizontal dialog unit is a quarter of the first, a
    // vertical one an eighth of the second. With {8, 16}, 90 x 22 units become 90 * 8 / 4 = 180 by
    // 22 * 16 / 8 = 44 pixels.
    afx::FontMetrics font;
    SIZE client;         // 90 x 22 dialog units
    RECT shown;          // control 20 at 7, 7, 67 x 8
  };
  // Position and size are rounded separately and then added. With a base width of 7 the right edge
  // is 12 + 117 = 129, whereas rounding 74 * 7 / 4 = 129.5 in one go would give 130.
  const Case cases[] = {
      {"even base units", {8, 16}, {180, 44}, {14, 14, 148, 30}},
      // 7 * 7 / 4 = 12.25, 67 * 7 / 4 = 117.25, 22 * 15 / 8 = 41.25, 7 * 15 / 8 = 13.125
      {"base units that round", {7, 15}, {158, 41}, {12, 13, 129, 28}},
      // 90 * 30 / 4 = 675 exactly, 7 * 30 / 4 = 52.5 rounds away from zero
      {"a wide font", {30, 90}, {675, 248}, {53, 79, 556, 169}},
  };
  // Left, top, right and bottom of the frame around the client area. They add 3 + 3 = 6 to the
  // width and 26 + 3 = 29 to the height, the amounts added to the client size below.
  backend_.SetFrameInsets(RECT{3, 26, 3, 3});
  backend_.SetScreenSize(SIZE{1024, 768});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.SetFontMetrics(c.font);
    CTestDlg dlg;
    backend_.OnModalLoop([&](HWND dialog) {
      EXPECT_EQ(dialog->font.face, "Times New Roman");
      EXPECT_EQ(dialog->font.pointSize, 72);
      CRect client;
      dlg.GetClientRect(&client);
      EXPECT_EQ(client.Width(), c.client.cx);
      EXPECT_EQ(client.Height(), c.client.cy);
      const LONG width = c.client.cx + 6;
      const LONG height = c.client.cy + 29;
      // Both halves are cut to whole pixels before the subtraction. For the wide font the width is
      // 675 + 6 = 681, so the left edge is 512 - 340 = 172; (1024 - 681) / 2 would give 171.
      EXPECT_EQ(dialog->rect.left, (1024 / 2) - width / 2);
      EXPECT_EQ(dialog->rect.top, (768 / 2) - height / 2);
      EXPECT_EQ(dialog->rect.right - dialog->rect.left, width);
      EXPECT_EQ(dialog->rect.bottom - dialog->rect.top, height);
      HWND shown = afx::FindControl(dialog, 20);
      // A failed ASSERT leaves just this callback, not the test. The dialog is then not ended, and
      // the check on DoModal's result fails as well.
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->rect.left, c.shown.left);
      EXPECT_EQ(shown->rect.top, c.shown.top);
      EXPECT_EQ(shown->rect.right, c.shown.right);
      EXPECT_EQ(shown->rect.bottom, c.shown.bottom);
      dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
}

TEST_F(Framework, ControlsKeepTemplateOrderTextsAndVisibility) {
  CTestDlg dlg;
  backend_.OnModalLoop([&](HWND dialog) {
    // Must hold before the loop indexes the children by the table's positions.
    ASSERT_EQ(dialog->children.size(), std::size(kControls));
    for (std::size_t i = 0; i < std::size(kControls); ++i) {
      SCOPED_TRACE(i);
      const afx::Window& w = *dialog->children[i];
      EXPECT_EQ(w.id, kControls[i].id);
      EXPECT_EQ(w.className, kControls[i].className);
      EXPECT_EQ(w.style, kControls[i].style);
      EXPECT_EQ(w.visible, (kControls[i].style & WS_VISIBLE) != 0);
      if (w.className != "SysIPAddress32") {
        EXPECT_EQ(w.text, kControls[i].text);
      }
    }
    EXPECT_EQ(dialog->text, "Main");
    EXPECT_TRUE(dialog->visible);
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The log must begin with the creation and end with the destruction, and with no dialog left in
  // the backend: DoModal has cleaned up by the time it returns.
  EXPECT_EQ(backend_.Log().front(), "create 500");
  EXPECT_EQ(backend_.Log().back(), "destroy 500");
  EXPECT_TRUE(backend_.Dialogs().empty());
}

TEST_F(Framework, OwnedDialogIsCentredOverItsOwnerWhichIsDisabledWhileItRuns) {
  backend_.SetScreenSize(SIZE{1024, 768});
  CTestDlg main;
  int ownedResult = 0;
  // This callback runs twice, nested. The first call is for the main dialog and opens the owned
  // one, whose DoModal calls it again for the second dialog while the first call is still waiting.
  // The id tells the two apart.
  backend_.OnModalLoop([&](HWND dialog) {
    if (dialog->id == kDialog) {
      CTestDlg owned(kOwned, &main);
      ownedResult = owned.DoModal();
      // The owner must take input again as soon as the owned DoModal is back, before the main
      // dialog does anything else.
      EXPECT_TRUE(dialog->enabled);
      main.EndDialog(IDOK);
      return;
    }
    HWND owner = main.GetSafeHwnd();
    EXPECT_EQ(dialog->owner, owner);
    EXPECT_FALSE(owner->enabled);
    // The outer dialog comes first and the one now running last.
    EXPECT_EQ(backend_.ModalStack(), (std::vector<HWND>{owner, dialog}));
    const LONG ownerCentreX = (owner->rect.left + owner->rect.right) / 2;
    const LONG ownerCentreY = (owner->rect.top + owner->rect.bottom) / 2;
    // One pixel of difference is allowed, since the centres are halves of whole numbers and an odd
    // size cannot be centred exactly.
    EXPECT_LE(std::abs((dialog->rect.left + dialog->rect.right) / 2 - ownerCentreX), 1);
    EXPECT_LE(std::abs((dialog->rect.top + dialog->rect.bottom) / 2 - ownerCentreY), 1);
    // Input to the disabled owner is ignored, the window manager's close and
    // a click on its buttons included; the owned dialog takes it.
    EXPECT_FALSE(afx::TakesInput(owner));
    EXPECT_FALSE(afx::TakesInput(owner->children.front().get()));
    EXPECT_TRUE(afx::TakesInput(dialog));
    // Any of these calls would close the owner or run a handler if it were let through. The check
    // that the owner has not ended comes after all of them, and the same key sent to the owned
    // dialog then does end it.
    afx::PressKey(owner, VK_ESCAPE);
    afx::NotifyClose(owner);
    for (const auto& child : owner->children) afx::ClickButton(child.get());
    EXPECT_FALSE(owner->ended);
    afx::PressKey(dialog, VK_ESCAPE);
  });
  EXPECT_EQ(main.DoModal(), IDOK);
  EXPECT_EQ(ownedResult, IDCANCEL);
}

TEST_F(Framework, KeysAndCloseAsTheDialogManagerHandlesThem) {
  struct Case {
    const char* name;
    int templateId;
    std::function<void(HWND)> act;
    // 42 means that the action left the dialog open and the callback ended it; IDOK or IDCANCEL
    // means that the action itself closed it.
    int result;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"Enter clicks the first default button even when hidden", kDialog,
       [](HWND d) { afx::PressKey(d, VK_RETURN); }, 42, {"clicked 10"}},
      {"Enter without a default button is IDOK", kNoDefault, [](HWND d) { afx::PressKey(d, VK_RETURN); }, IDOK,
       {"OnOK"}},
      {"Escape is IDCANCEL", kDialog, [](HWND d) { afx::PressKey(d, VK_ESCAPE); }, IDCANCEL, {}},
      {"the window's close is IDCANCEL", kDialog, [](HWND d) { SendMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0); },
       IDCANCEL, {}},
      {"the window manager's close is IDCANCEL", kDialog, [](HWND d) { afx::NotifyClose(d); }, IDCANCEL, {}},
      {"F1 is the Help command", kDialog, [](HWND d) { afx::PressKey(d, VK_F1); }, 42, {"app help"}},
      {"a click on a disabled button is dropped", kNoDefault,
       [](HWND d) {
         // The button is disabled directly on the window object. If the click got through,
         // "clicked 40" would be in the list, which has to stay empty.
         afx::FindControl(d, 40)->enabled = false;
         afx::ClickButton(afx::FindControl(d, 40));
       },
       42, {}},
      {"BM_CLICK is the button's click", kDialog, [](HWND d) { SendMessage(afx::FindControl(d, 30), BM_CLICK, 0, 0); },
       42, {"clicked 30"}},
      {"BM_CLICK to a static control does nothing", kDialog,
       [](HWND d) { SendMessage(afx::FindControl(d, 20), BM_CLICK, 0, 0); }, 42, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    CTestDlg dlg(static_cast<UINT>(c.templateId));
    backend_.OnModalLoop([&](HWND dialog) {
      c.act(dialog);
      if (!dialog->ended) dlg.EndDialog(42);
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_EQ(g_calls, c.calls);
  }
}

TEST_F(Framework, DoModalWithoutARunnableLoop) {
  {
    SCOPED_TRACE("EndDialog during OnInitDialog: no loop, its result");
    CTestDlg dlg;
    // Ending the dialog while it is being set up must keep the loop from starting at all; the flag
    // set by the callback proves that it never ran.
    dlg.onInit = [](CTestDlg& d) {
      d.EndDialog(17);
      return TRUE;
    };
    bool looped = false;
    backend_.OnModalLoop([&](HWND) { looped = true; });
    EXPECT_EQ(dlg.DoModal(), 17);
    EXPECT_FALSE(looped);
    // The C++ object outlives its window, and once DoModal has returned it must no longer hold a
    // handle.
    EXPECT_EQ(dlg.GetSafeHwnd(), nullptr);
  }
  {
    SCOPED_TRACE("no such template");
    // No template has this number, so no window can be made and DoModal reports -1.
    CTestDlg dlg(4711);
    EXPECT_EQ(dlg.DoModal(), -1);
  }
  {
    SCOPED_TRACE("a loop that returns without EndDialog fails");
    CTestDlg dlg;
    // The callback does nothing, so the loop comes back with the dialog still open. That counts as
    // a failure and not as a cancel.
    backend_.OnModalLoop([](HWND) {});
    EXPECT_EQ(dlg.DoModal(), -1);
  }
}

TEST_F(Framework, TimersFireInStepWithTheSimulatedClockAndEndWithTheWindow) {
  testing_support::SimulatedClock clock(layer::WallTime(1'709'629'447s));  // 09:04:07 UTC
  layer::ScopedClock installedClock(clock);
  // The backend moves the simulated clock through this function as it advances, so a handler that
  // asks for the time sees the moment of its own tick and not the end of the whole step.
  backend_.UseClock([&clock](std::chrono::nanoseconds d) { clock.Advance(d); });
  // The handler reads local time, so the zone is fixed to keep the expected texts the same on a
  // machine in another zone.
  testing_support::ScopedTimeZone zone("UTC");

  CTestDlg dlg;
  UINT_PTR started = 0;
  dlg.onInit = [&](CTestDlg& d) {
    // With a null callback the ticks arrive as WM_TIMER. The return value is kept because it has
    // to be the id, 5, on success and 0 on failure.
    started = d.SetTimer(5, 300, nullptr);
    return TRUE;
  };
  backend_.OnModalLoop([&](HWND dialog) {
    EXPECT_EQ(dialog->timers.at(5), 300u);
    // One millisecond short of the first tick, so nothing may have fired yet.
    backend_.Advance(299ms);
    EXPECT_TRUE(dlg.clockSeen.empty());
    backend_.Advance(700ms);  // ticks at 300, 600, 900
    EXPECT_EQ(dlg.clockSeen, (std::vector<std::string>{"09:04:07.300", "09:04:07.600", "09:04:07.900"}));
    // The clock ends at the full 299 + 700 = 999 ms, not at the last tick's 900.
    EXPECT_EQ(clock.Now(), layer::WallTime(1'709'629'447s + 999ms));
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(started, 5u);
  EXPECT_TRUE(backend_.Timers().empty());
  // Another second would bring more ticks if the timer had outlived its window; the count has to
  // stay at three.
  backend_.Advance(1s);
  EXPECT_EQ(dlg.clockSeen.size(), 3u);

  // Now the backend refuses to start timers. The second dialog ends itself during initialisation,
  // since SetTimer's result is all that is wanted and no loop has to run.
  backend_.FailTimers(true);
  CTestDlg refused;
  refused.onInit = [&](CTestDlg& d) {
    started = d.SetTimer(5, 300, nullptr);
    d.EndDialog(IDOK);
    return TRUE;
  };
  refused.DoModal();
  EXPECT_EQ(started, 0u);
}

TEST_F(Framework, AddressFieldHoldsFourPartsAndReadsZerosWhenBlank) {
  struct Case {
    const char* set;
    const char* read;
  };
  const Case cases[] = {
      {nullptr, "0.0.0.0"},  // as created: the template's text is no address
      {"127.0.0.1", "127.0.0.1"},
      {"", "0.0.0.0"},
      {"127.300.0.3", "127.255.0.3"},
      {"127.1", "127.1.0.0"},
      {"127..0.4", "127.0.0.4"},
      {"127.0.0.4.5", "0.0.0.0"},
      {"host.example", "0.0.0.0"},
  };
  CTestDlg dlg;
  backend_.OnModalLoop([&](HWND) {
    // One dialog serves all rows, so the row without a text has to come first: it reads the field
    // before anything has been written to it.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.set != nullptr ? c.set : "(as created)");
      if (c.set != nullptr) dlg.SetDlgItemText(kAddress, c.set);
      CString text;
      dlg.GetDlgItemText(kAddress, text);
      EXPECT_STREQ(text, c.read);
    }
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
}

TEST_F(Framework, TextMessagesSetAndReadAsTheWindowCallsDo) {
  CTestDlg dlg;
  backend_.OnModalLoop([&](HWND dialog) {
    HWND label = afx::FindControl(dialog, 20);
    // The text mixes characters of three bytes with ASCII: 2 * 3 for the first two, 1 for the
    // space and 5 for "12:00" make the 12 bytes expected below.
    EXPECT_EQ(SendMessage(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("时间 12:00")), TRUE);
    CString seen;
    dlg.GetDlgItemText(20, seen);
    EXPECT_STREQ(static_cast<LPCSTR>(seen), "时间 12:00");
    EXPECT_EQ(SendMessage(label, WM_GETTEXTLENGTH, 0, 0), 12);  // bytes of UTF-8
    // Filled with a known letter, so that a missing terminating NUL would show up in the
    // comparison.
    char buffer[8] = "xxxxxxx";
    // wParam is the buffer's size, its NUL included: the text is cut to fit.
    EXPECT_EQ(SendMessage(label, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buffer)), 3);
    EXPECT_STREQ(buffer, "时");
    // With a size of 0 there is no room even for the NUL, so the buffer must keep the text of the
    // call before.
    EXPECT_EQ(SendMessage(label, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(buffer)), 0);
    EXPECT_STREQ(buffer, "时");
    // A cut never falls inside a character: what does not fit whole is left out.
    EXPECT_EQ(SendMessage(label, WM_GETTEXT, 3, reinterpret_cast<LPARAM>(buffer)), 0);
    // Two bytes beside the NUL cannot hold a three-byte character, so the result is an empty text
    // and the earlier one is gone.
    EXPECT_STREQ(buffer, "");
    // Five bytes are free beside the NUL. The first character takes three and the second would
    // need six in all, so the copy stops after one.
    EXPECT_EQ(SendMessage(label, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(buffer)), 3);
    EXPECT_STREQ(buffer, "时");
    EXPECT_EQ(dlg.GetDlgItemText(20, buffer, 5), 3);
    EXPECT_STREQ(buffer, "时");
    // The address field keeps its own rule.
    HWND address = afx::FindControl(dialog, kAddress);
    SendMessage(address, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("127.1"));
    EXPECT_EQ(address->text, "127.1.0.0");
    SendMessage(address, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("host"));
    EXPECT_EQ(address->text, "0.0.0.0");
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
}

// A window handle is a value handed out once: kept past its dialog's end it
// names nothing, so the calls that take it refuse it and touch nothing (before,
// it pointed into the freed window, or at the next window made in its place).
TEST_F(Framework, AHandleKeptPastItsWindowNamesNothing) {
  // Declared outside the block so that they outlive both the dialog object and its window, as a
  // handle kept by careless code would.
  HWND firstDialog;
  HWND firstLabel;
  {
    CTestDlg dlg;
    backend_.OnModalLoop([&](HWND dialog) {
      firstDialog = dialog;
      firstLabel = afx::FindControl(dialog, 20);
      // While the window lives, the handle leads to a wrapper with the same handle; after the
      // dialog has ended the same call must give null.
      EXPECT_EQ(CWnd::FromHandle(firstLabel)->GetSafeHwnd(), firstLabel);
      dlg.EndDialog(IDOK);
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
  }
  // The handle still carries its number, but a comparison with nullptr and Get() go by whether a
  // window of that number exists now.
  ASSERT_NE(firstLabel.Value(), 0u);
  EXPECT_EQ(firstDialog, nullptr) << "names no window";
  EXPECT_EQ(firstLabel.Get(), nullptr);

  CTestDlg second;
  backend_.OnModalLoop([&](HWND dialog) {
    HWND label = afx::FindControl(dialog, 20);
    EXPECT_NE(dialog.Value(), firstDialog.Value()) << "a value never comes back";
    EXPECT_NE(label.Value(), firstLabel.Value());
    EXPECT_NE(firstLabel, label);
    EXPECT_EQ(SendMessage(firstLabel, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("stale")), 0);
    EXPECT_EQ(SendMessage(firstLabel, WM_GETTEXTLENGTH, 0, 0), 0);
    // If this reached the second dialog, OnOK would be recorded and the dialog would end with the
    // wrong call.
    EXPECT_EQ(SendMessage(firstDialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0), 0);
    EXPECT_EQ(CWnd::FromHandle(firstLabel), nullptr);
    afx::ClickButton(firstLabel);
    afx::PressKey(firstDialog, VK_RETURN);
    afx::NotifyClose(firstDialog);
    afx::NotifyText(firstLabel, "stale");
    EXPECT_EQ(label->text, "shown") << "the live window is untouched";
    EXPECT_FALSE(dialog->ended);
    // The five bytes of "shown" show that the refused calls neither changed the live label nor
    // stopped it from answering.
    EXPECT_EQ(SendMessage(label, WM_GETTEXTLENGTH, 0, 0), 5) << "and still answers";
    second.EndDialog(IDOK);
  });
  EXPECT_EQ(second.DoModal(), IDOK);
  // EndDialog ends the dialog without going through OnOK, so a correct run leaves this list empty.
  EXPECT_EQ(g_calls, std::vector<std::string>{}) << "no handler ran for a stale handle";
}

TEST_F(Framework, SystemMenuStartsWithTheWindowCommandsAndTakesAppendedItems) {
  CTestDlg dlg;
  backend_.OnModalLoop([&](HWND dialog) {
    std::vector<UINT> ids;
    for (const auto& item : dialog->systemMenu) ids.push_back(item.id);
    // The 0 is the separator before Close.
    EXPECT_EQ(ids, (std::vector<UINT>{SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, SC_CLOSE}));
    CMenu* menu = dlg.GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    // Asking again gives the same menu object, so items appended through one pointer are seen
    // through the other.
    EXPECT_EQ(dlg.GetSystemMenu(FALSE), menu);
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, 0x20, "Extra");
    // Five standard items and the two appended ones; the separator counts as an item, and as the
    // first addition it sits at index 5.
    EXPECT_EQ(menu->GetMenuItemCount(), 7);
    EXPECT_EQ(dialog->systemMenu.back().text, "Extra");
    EXPECT_EQ(dialog->systemMenu[5].flags, MF_SEPARATOR);
    // TRUE puts the standard menu back and returns null, so the appended items are gone and five
    // remain.
    EXPECT_EQ(dlg.GetSystemMenu(TRUE), nullptr);
    EXPECT_EQ(dialog->systemMenu.size(), 5u);
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
}

// Restore is for a minimised window only, as the platform's system menu has it.
TEST(SystemMenu, ItemsThatCanBeChosenFollowTheWindowsState) {
  struct Case {
    UINT flags;
    UINT id;
    bool normal;     // on a window that is not minimised
    bool minimised;  // on a minimised one
  };
  // The low four bits of a system command are ignored, so SC_RESTORE | 0x2 behaves as SC_RESTORE.
  // An item with an id of its own, such as 0x10, does not depend on the window's state, and a
  // grayed or disabled flag overrules it.
  const Case cases[] = {
      {MF_STRING, SC_RESTORE, false, true},  {MF_STRING, SC_RESTORE | 0x2, false, true},
      {MF_STRING, SC_MOVE, true, true},      {MF_STRING, SC_SIZE, true, false},
      {MF_STRING, SC_MINIMIZE, true, false}, {MF_STRING, SC_MAXIMIZE, true, true},
      {MF_STRING, SC_CLOSE, true, true},     {MF_STRING, 0x10, true, true},
      {MF_GRAYED, SC_CLOSE, false, false},   {MF_DISABLED, SC_RESTORE, false, false},
  };
  // A bare window object is enough, as the check reads the state from the object itself and needs
  // no backend.
  afx::Window dialog;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " flags " + std::to_string(c.flags));
    const afx::MenuItem item{c.flags, c.id, "item"};
    dialog.iconic = false;
    EXPECT_EQ(afx::MenuItemEnabled(&dialog, item), c.normal);
    dialog.iconic = true;
    EXPECT_EQ(afx::MenuItemEnabled(&dialog, item), c.minimised);
  }
}

// The names a screen reader hears: texts as shown, fields named by the label
// before them.
TEST(AccessibleName, LabelsSayTheirTextFieldsTheirLabels) {
  struct Control {
    const char* className;
    DWORD style;
    const char* text;
    const char* name;
  };
  // The order is part of the test: a field takes its name from the control right before it, and
  // only if that is a label. The name loses its final colon, narrow or wide. A single & marks a
  // shortcut and is dropped, && stands for one &, and SS_NOPREFIX keeps the text as written.
  const Control controls[] = {
      {"STATIC", SS_LEFT, "&Server:", "Server:"},
      {"EDIT", 0, "typed", "Server"},
      {"STATIC", SS_LEFT | SS_NOPREFIX, "A&&B 1.0", "A&&B 1.0"},
      {"STATIC", SS_LEFT, "A&&B", "A&B"},
      {"STATIC", SS_LEFT, "服务器IP地址：", "服务器IP地址："},
      {"SysIPAddress32", WS_TABSTOP, "0.0.0.0", "服务器IP地址"},
      {"SysIPAddress32", WS_TABSTOP, "0.0.0.0", ""},  // after a field: no label
      {"STATIC", SS_LEFT, "2499.000 ms\n", "2499.000 ms"},
      {"BUTTON", BS_PUSHBUTTON, "OK", "OK"},
      {"EDIT", 0, "", ""},  // after a button: no label
      {"STATIC", SS_ICON, "#128", "Dialog caption"},  // no version block: the caption
  };
  afx::Window dialog;
  dialog.text = "Dialog caption";
  for (const Control& c : controls) {
    auto control = std::make_unique<afx::Window>();
    control->parent = &dialog;
    control->className = c.className;
    control->style = WS_CHILD | c.style;
    control->text = c.text;
    // The dialog owns its children, and they stay in the table's order, so index i means the same
    // control in both.
    dialog.children.push_back(std::move(control));
  }
  EXPECT_EQ(afx::AccessibleName(&dialog), "Dialog caption");
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(afx::AccessibleName(dialog.children[i].get()), controls[i].name);
  }
  EXPECT_EQ(afx::ShownText(dialog.children[10].get()), "");  // an icon shows no text
  EXPECT_EQ(afx::LabelOf(dialog.children[1].get()), dialog.children[0].get());
  // Control 6 follows another address field, so no label is left for it: the label at index 4
  // already belongs to the field at index 5.
  EXPECT_EQ(afx::LabelOf(dialog.children[6].get()), nullptr);
  // The dialog is described by its texts that name no field: not "&Server:" nor
  // "服务器IP地址：", not a button, a field or the icon; a hidden one is not said.
  const bool describes[] = {false, false, true, true, false, false, false, true, false, false, false};
  // Three texts remain: indexes 2, 3 and 7. The labels at 0 and 4 already name the fields after
  // them and would be heard twice.
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(afx::DescribesDialog(dialog.children[i].get()), describes[i]);
  }
  EXPECT_FALSE(afx::DescribesDialog(&dialog));
  for (auto& child : dialog.children) child->visible = true;
  // The names, not the raw texts, are joined with single spaces: "A&&B" at index 3 is heard as
  // "A&B", and the line break after "ms" is gone.
  EXPECT_EQ(afx::AccessibleDescription(&dialog), "A&&B 1.0 A&B 2499.000 ms");
  dialog.children[3]->visible = false;
  EXPECT_EQ(afx::AccessibleDescription(&dialog), "A&&B 1.0 2499.000 ms");
}

// The version block of the program's own file, as GetFileVersionInfo and
// VerQueryValue read it; no other file has one here.
TEST(VersionInfo, TheProgramsOwnFileHasItsBlockNoOtherFileHasOne) {
  const layer::rc::VersionString strings[] = {{"ProductName", "Probe"}, {"LegalCopyright", "(C) 2026 X"}};
  const layer::rc::VersionInfo version = {{1, 2, 3, 4}, {5, 6, 7, 8}, 0x3F, 1, 4, 1, 0, 0x0800, 1200,
                                          strings, std::size(strings)};
  // A copy, so that the version can be set here and taken away at the end without touching the
  // table that the other tests share. It is installed by address, so the later change takes effect
  // at once.
  layer::rc::ResourceTable table = kTable;
  table.version = &version;
  testing_support::ScopedResourceTable installed(&table);

  char path[MAX_PATH];
  const DWORD length = GetModuleFileName(nullptr, path, MAX_PATH);
  ASSERT_GT(length, 0u);
  // Too small on purpose: the result is cut to three characters and a NUL, and the returned 4 is
  // the buffer's size and not the text's length.
  char cut[4];
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetModuleFileName(nullptr, cut, sizeof cut), 4u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(cut), std::string(path, 3));

  struct Missing {
    const char* file;
    DWORD error;
  };
  for (const Missing& m : {Missing{"/bin/sh", ERROR_RESOURCE_TYPE_NOT_FOUND}, Missing{"/no/such/file", ERROR_FILE_NOT_FOUND}}) {
    SCOPED_TRACE(m.file);
    DWORD handle = 0xdeadbeef;
    // A value that no call here sets, so an error code read afterwards must come from the call
    // under test.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetFileVersionInfoSize(m.file, &handle), 0u);
    EXPECT_EQ(GetLastError(), m.error);
    EXPECT_EQ(handle, 0u);
  }

  // Two names for one file: the path just read and the system's link to the running program. Both
  // must be recognised as the program's own.
  for (const char* own : {static_cast<const char*>(path), "/proc/self/exe"}) {
    SCOPED_TRACE(own);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(own, &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    SetLastError(0xdeadbeef);
    // One byte less than the size reported must be refused.
    EXPECT_FALSE(GetFileVersionInfo(own, handle, size - 1, block.data()));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_TRUE(GetFileVersionInfo(own, handle, size, block.data()));

    // VerQueryValue hands back pointers into the block, so they may be used only as long as the
    // vector lives.
    void* value = nullptr;
    UINT valueLength = 0;
    ASSERT_TRUE(VerQueryValue(block.data(), "\\", &value, &valueLength));
    ASSERT_EQ(valueLength, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // Each 32-bit value packs two version numbers, the first in the high word: 1 and 2 give
    // 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed->dwFileFlags, 1u);
    ASSERT_TRUE(VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &valueLength));
    // One pair of 16-bit numbers, the language and then the code page.
    ASSERT_EQ(valueLength, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0800);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200);
    ASSERT_TRUE(VerQueryValue(block.data(), "\\StringFileInfo\\080004B0\\ProductName", &value, &valueLength));
    EXPECT_STREQ(static_cast<const char*>(value), "Probe");
    EXPECT_EQ(valueLength, 6u);  // with its NUL
    // In turn a language that the block does not have, a name missing from its table, a table
    // without a name, and an unknown branch.
    for (const char* absent : {"\\StringFileInfo\\040904b0\\ProductName", "\\StringFileInfo\\080004b0\\Nothing",
                               "\\StringFileInfo\\080004b0", "\\Other"}) {
      SCOPED_TRACE(absent);
      EXPECT_FALSE(VerQueryValue(block.data(), absent, &value, &valueLength));
    }
  }
  // Not a block GetFileVersionInfo filled.
  std::vector<BYTE> zeros(64);
  void* value = nullptr;
  UINT valueLength = 0;
  // A block of zero bytes must be refused, not read as a version of zeros.
  EXPECT_FALSE(VerQueryValue(zeros.data(), "\\", &value, &valueLength));

  // Without a version block, the program's own file has none either.
  table.version = nullptr;
  DWORD handle = 0;
  SetLastError(0xdeadbeef);
  EXPECT_EQ(GetFileVersionInfoSize(path, &handle), 0u);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(MulDiv, RoundsHalfAwayFromZero) {
  struct Case {
    int a, b, c, expected;
  };
  // 3 * -5 / 2 = -7.5 goes to -8. The product needs more than 32 bits: 0x40000000 * 4 / 2 is 2^31,
  // one above the largest int, and gives -1, while the negative twin just fits as INT32_MIN. -1 is
  // also what a zero divisor gives, so a caller cannot tell it from a real result of -1.
  const Case cases[] = {
      {7, 7, 4, 12}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {3, -5, 2, -8}, {-3, -5, 2, 8},
      {90, 30, 4, 675}, {5, 3, 0, -1}, {0x40000000, 4, 2, -1}, {0x40000000, -4, 2, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " * " + std::to_string(c.b) + " / " + std::to_string(c.c));
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
  }
}

TEST(CStringTest, FormatsComparesAndAppends) {
  CString s;
  EXPECT_TRUE(s.IsEmpty());
  s.Format("%04d-%02d-%02d %02d:%02d:%02d", 2024, 3, 5, 9, 4, 7);
  EXPECT_STREQ(s, "2024-03-05 09:04:07");
  EXPECT_EQ(s.GetLength(), 19);
  // The argument points into the string that is being replaced, so the new text must be complete
  // before the old one is given up.
  s.Format("[%s]", static_cast<LPCSTR>(s));  // its own text as an argument
  EXPECT_STREQ(s, "[2024-03-05 09:04:07]");
  // Texts longer than the one-pass buffer come out whole too.
  const std::string longText(1000, 'x');
  s.Format("<%s>", longText.c_str());
  EXPECT_EQ(std::string(s), "<" + longText + ">");
  // Only the sign of the result is checked, as its size has no fixed meaning.
  EXPECT_LT(CString("2024-03-05").Compare("2024-03-06"), 0);
  EXPECT_GT(CString("2024-03-05").Compare(""), 0);
  EXPECT_EQ(CString("a").Compare("a"), 0);
  CString t = "ab";
  t += "c";
  t += CString("d");
  t += 'e';
  EXPECT_TRUE(t == "abcde");
  EXPECT_TRUE(t == CString("abcde"));
  EXPECT_FALSE(t == "abcd");
}

TEST_F(Framework, LoadStringFindsTheTextAndFailsEmptyOtherwise) {
  struct Case {
    UINT id;
    BOOL loaded;
    const char* text;
  };
  const Case cases[] = {{7, TRUE, "seven"}, {8, FALSE, ""}, {9, FALSE, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The old text makes sure that a failed load empties the string and does not leave it as it
    // was.
    CString s = "stale";
    EXPECT_EQ(s.LoadString(c.id), c.loaded);
    EXPECT_STREQ(s, c.text);
  }
}

TEST_F(Framework, MessageBoxHasTheTitleAndTheWarningIcon) {
  // The expected name is this test program's own, and the box below must carry it as its caption.
  EXPECT_STREQ(theTestApp.m_pszAppName, "framework_test");
  EXPECT_EQ(AfxMessageBox("careful"), IDOK);
  backend_.SetMessageBoxAnswer(IDNO);
  EXPECT_EQ(AfxMessageBox("question", MB_YESNO), IDNO) << "the user's choice comes back";
  // The answer is still set to IDNO here, but a box that has just an OK button cannot give it.
  EXPECT_EQ(AfxMessageBox("informed", MB_OK | MB_ICONINFORMATION), IDOK) << "the only button";
  ASSERT_EQ(backend_.MessageBoxes().size(), 3u);
  // A box without an icon in its type gets one: a warning sign by default, a question mark with
  // Yes and No. An icon given by the caller is kept.
  EXPECT_EQ(backend_.MessageBoxes()[0].caption, "framework_test");
  EXPECT_EQ(backend_.MessageBoxes()[0].type, MB_OK | MB_ICONEXCLAMATION);
  EXPECT_EQ(backend_.MessageBoxes()[1].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(backend_.MessageBoxes()[2].type, MB_OK | MB_ICONINFORMATION);
}

// The headless box answers only with one of its buttons, as a user can.
TEST_F(Framework, MessageBoxAnswersWithOneOfItsButtons) {
  struct Case {
    UINT type;
    int chosen;
    int answer;
  };
  // A choice the box does not offer falls back to its first button: IDOK on a Yes/No box gives
  // IDYES, and IDNO on an OK/Cancel box gives IDOK.
  const Case cases[] = {
      {MB_YESNO, IDYES, IDYES}, {MB_YESNO, IDNO, IDNO},         {MB_YESNO, IDOK, IDYES},
      {MB_OK, IDCANCEL, IDOK},  {MB_OKCANCEL, IDCANCEL, IDCANCEL}, {MB_OKCANCEL, IDNO, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.chosen));
    backend_.SetMessageBoxAnswer(c.chosen);
    EXPECT_EQ(AfxMessageBox("question", c.type), c.answer);
  }
}

}  // namespace

// Does without the fixture, because AfxWinMain must install the backend and the resource table
// itself and take both out again before it returns. The fixture would have them in place already.
TEST(AfxWinMain, RunsTheOneApplicationsInitInstanceAndReturnsItsExitStatus) {
  g_calls.clear();
  HeadlessBackend backend;
  char name[] = "framework_test";
  // Laid out as main receives it, with a null pointer after the last argument that is not part of
  // the count of 1.
  char* argv[] = {name, nullptr};
  EXPECT_EQ(AfxWinMain(1, argv, backend, kTable), 7);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"InitInstance on the program's resources"}));
  EXPECT_EQ(afx::CurrentResourceTable(), nullptr);
  EXPECT_EQ(afx::CurrentBackend(), nullptr);
  // The application object is a global that registers itself when it is built, so it is still
  // there after the run.
  EXPECT_EQ(AfxGetApp(), &theTestApp);
}

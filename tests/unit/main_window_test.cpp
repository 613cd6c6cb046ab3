// The main window and the About box on the headless backend, from the program's
// compiled resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Velmora.h"
#include "VelmoraDlg.h"
#include "afx/backend.h"
#include "headless_backend.h"
#include "layer/clock.h"
#include "scoped_state.h"
#include "simulated_clock.h"

using namespace std::chrono_literals;
using afx::headless::HeadlessBackend;

namespace {

// The main window with its members in view.
class ProbeDlg : public CVelmoraDlg {
 public:
  using CVelmoraDlg::m_clockLabel;
  using CVelmoraDlg::m_hIcon;
  using CVelmoraDlg::m_offsetLabel;
  using CVelmoraDlg::m_strClock;
  using CVelmoraDlg::m_syncedTimeLabel;
  // Starts at a value that is neither TRUE nor FALSE, so a check against either one fails if
  // OnInitDialog has not run yet.
  BOOL initResult = -1;

 protected:
  // Keeps the base's answer for the tests and passes it on unchanged, so the dialog behaves just
  // as the plain class would.
  BOOL OnInitDialog() override {
    initResult = CVelmoraDlg::OnInitDialog();
    return initResult;
  }
};

// The program's resources, with changes a test asks for: the About item's text,
// and stale texts in the three labels so that emptying them shows.
class Resources {
 public:
  explicit Resources(const char* aboutItem) {
    // The struct copy is shallow: its pointers still lead to the program's own arrays. The entries
    // are therefore copied into the vectors below and edited there, and the pointers are then
    // turned to the copies, which leaves g_moduleResources as it was for other tests.
    table_ = g_moduleResources;
    for (std::size_t i = 0; i < table_.stringCount; ++i) strings_.push_back(table_.strings[i]);
    for (auto& s : strings_) {
      if (s.id == IDS_ABOUT_ITEM) s.text = aboutItem;
    }
    // Taken after the last push_back, because a growing vector moves its storage and would leave
    // an earlier pointer dangling. The same holds for dialogs_ further down.
    table_.strings = strings_.data();
    for (std::size_t i = 0; i < table_.dialogCount; ++i) dialogs_.push_back(table_.dialogs[i]);
    for (auto& d : dialogs_) {
      if (d.id != IDD_MAIN) continue;
      // One vector is enough because a single template, IDD_MAIN, gets edited controls. The other
      // dialogs keep pointing at the program's own control arrays.
      controls_.assign(d.controls, d.controls + d.controlCount);
      for (auto& c : controls_) {
        if (c.id == IDC_CLOCK || c.id == IDC_SYNCED_TIME || c.id == IDC_OFFSET) c.text = "stale";
      }
      d.controls = controls_.data();
    }
    table_.dialogs = dialogs_.data();
  }
  // The table points into this object's vectors, so it is valid for as long as this object lives.
  // A copied Resources would still point at the vectors of the one it was copied from.
  const layer::rc::ResourceTable* Table() const { return &table_; }

 private:
  layer::rc::ResourceTable table_;
  std::vector<layer::rc::StringEntry> strings_;
  std::vector<layer::rc::DialogTemplate> dialogs_;
  std::vector<layer::rc::DialogControl> controls_;
};

// 2024-03-05 08:04:06.600 UTC: 09:04:06.600 in the test's zone (UTC+1), so the
// first tick, half a second after the window opens, reads 09:04:07 local time.
const layer::WallTime kStart(1'709'625'846s + 600ms);

class MainWindow : public ::testing::Test {
 protected:
  explicit MainWindow(const char* aboutItem = "Velmora") : resources_(aboutItem) {}

  // Ties the wall clock to the backend's time: each step the backend takes moves clock_ by the
  // same amount. Advancing the backend by 500 ms from kStart thus both fires the timer and makes
  // the clock read 08:04:07.100 UTC.
  void SetUp() override {
    backend_.UseClock([this](std::chrono::nanoseconds d) { clock_.Advance(d); });
  }

  // A missing control gives a text of its own instead of a null dereference, so a test that
  // expects an empty label cannot pass because the label is absent.
  static std::string Text(HWND dialog, int id) {
    HWND control = afx::FindControl(dialog, id);
    return control != nullptr ? control->text : "(no control)";
  }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse, so each scoped installer comes after the object it installs and is undone while that
  // object still exists.
  Resources resources_;
  testing_support::ScopedResourceTable installedResources_{resources_.Table()};
  // In a POSIX zone string the number is what must be added to local time to reach UTC, hence the
  // minus sign for a zone that is ahead of it.
  testing_support::ScopedTimeZone zone_{"CET-1"};  // an hour east of UTC, no daylight saving
  testing_support::SimulatedClock clock_{kStart};
  layer::ScopedClock installedClock_{clock_};
  HeadlessBackend backend_;
  afx::headless::ScopedBackend installedBackend_{backend_};
};

class MainWindowWithoutAboutText : public MainWindow {
 protected:
  MainWindowWithoutAboutText() : MainWindow("") {}
};

TEST_F(MainWindow, InitDialogBindsLabelsAddsAboutItemSetsIconsEmptiesLabelsAndStartsTheClockTimer) {
  ProbeDlg dlg;
  HICON icon = afx::LoadIconResource(IDR_MAINFRAME);
  // Without this stop, a failed load would let the icon comparisons below pass by comparing null
  // with null.
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(dlg.m_hIcon, icon);
  // The callback runs inside DoModal, once OnInitDialog has returned. An ASSERT in it leaves the
  // lambda, not the test, so DoModal's result is still checked afterwards.
  backend_.OnModalLoop([&](HWND dialog) {
    EXPECT_EQ(dialog->text, "ORBIQUE");
    EXPECT_EQ(dlg.initResult, TRUE);
    EXPECT_EQ(dlg.m_offsetLabel.m_hWnd, afx::FindControl(dialog, IDC_OFFSET));
    EXPECT_EQ(dlg.m_syncedTimeLabel.m_hWnd, afx::FindControl(dialog, IDC_SYNCED_TIME));
    EXPECT_EQ(dlg.m_clockLabel.m_hWnd, afx::FindControl(dialog, IDC_CLOCK));

    const auto& menu = dialog->systemMenu;
    // No Size and no Maximize: the window has neither a sizing frame nor a
    // maximise box, so it offers only what it can do.
    std::vector<UINT> ids;
    for (const auto& item : menu) ids.push_back(item.id);
    // Separators have the id 0. The first stands above Close in the menu as the window gets it;
    // the second is added together with the About item.
    EXPECT_EQ(ids, (std::vector<UINT>{SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, SC_CLOSE, 0, IDM_ABOUTBOX}));
    // The EXPECT above does not stop on a mismatch, and with fewer than three items the unsigned
    // subtraction below would wrap round to a huge index.
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu[menu.size() - 3].id, static_cast<UINT>(SC_CLOSE));
    EXPECT_EQ(menu[menu.size() - 2].flags, MF_SEPARATOR);
    EXPECT_EQ(menu.back().flags, MF_STRING);
    EXPECT_EQ(menu.back().id, static_cast<UINT>(IDM_ABOUTBOX));
    EXPECT_EQ(menu.back().text, "Velmora");

    EXPECT_EQ(dialog->bigIcon, icon);
    EXPECT_EQ(dialog->smallIcon, icon);
    for (int id : {IDC_CLOCK, IDC_SYNCED_TIME, IDC_OFFSET}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(Text(dialog, id), "");
    }
    ASSERT_EQ(backend_.Timers().size(), 1u);
    EXPECT_EQ(backend_.Timers()[0].window, dialog);
    EXPECT_EQ(backend_.Timers()[0].id, static_cast<UINT_PTR>(CLOCK_TIMER_ID));
    EXPECT_EQ(backend_.Timers()[0].periodMs, 500u);
    EXPECT_TRUE(backend_.MessageBoxes().empty());
    afx::ClickButton(afx::FindControl(dialog, IDC_EXIT));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(MainWindowWithoutAboutText, EmptyAboutTextLeavesTheSystemMenuAsItWas) {
  ProbeDlg dlg;
  backend_.OnModalLoop([&](HWND dialog) {
    ASSERT_FALSE(dialog->systemMenu.empty());
    // Close being last shows that the separator was left out too, not just the item: a lone
    // separator would have the id 0 here.
    EXPECT_EQ(dialog->systemMenu.back().id, static_cast<UINT>(SC_CLOSE));
    for (const auto& item : dialog->systemMenu) EXPECT_NE(item.id, static_cast<UINT>(IDM_ABOUTBOX));
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
}

TEST_F(MainWindow, ClockShowsLocalTimeFromTheFirstTickHalfASecondAfterOpening) {
  struct Step {
    std::chrono::milliseconds at;  // since the window opened
    const char* clock;
  };
  // The display drops the fraction of a second. The tick at 500 ms falls on 09:04:07.100, the one
  // at 1000 ms on 09:04:07.600, which still shows 07, and the one at 1500 ms on 09:04:08.100. The
  // steps at 499 and 999 ms, just before a tick, show that the text changes on ticks alone.
  const Step steps[] = {
      {0ms, ""},
      {499ms, ""},
      {500ms, "2024-03-05 09:04:07"},
      {999ms, "2024-03-05 09:04:07"},
      {1000ms, "2024-03-05 09:04:07"},  // 09:04:07.600
      {1500ms, "2024-03-05 09:04:08"},
  };
  ProbeDlg dlg;
  backend_.OnModalLoop([&](HWND dialog) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
      // The table gives times since the opening while Advance takes a distance, so the time
      // already passed is subtracted: going from the 499 ms step to the 500 ms one advances by 1
      // ms.
      backend_.Advance(step.at - backend_.Now());
      EXPECT_EQ(Text(dialog, IDC_CLOCK), step.clock);
      EXPECT_STREQ(dlg.m_strClock, step.clock);
    }
    // Each tick invalidates the whole window with its background, and it is painted.
    backend_.ClearLog();
    const std::size_t paints = backend_.Paints().size();
    // Goes from 1500 to 2000 ms, which holds exactly one tick, so one invalidation and one paint
    // are expected.
    backend_.Advance(500ms);
    EXPECT_EQ(backend_.Log(), (std::vector<std::string>{"invalidate 102 erase"}));
    EXPECT_EQ(backend_.Paints().size(), paints + 1);
    EXPECT_TRUE(backend_.Paints().back().ops.empty());
    afx::PressKey(dialog, VK_ESCAPE);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(MainWindow, TimerThatCannotBeCreatedShowsTheMessageBoxAndTheWindowStaysOpenWithoutClock) {
  // Has to come before DoModal, since the timer is created while the dialog initialises.
  backend_.FailTimers(true);
  ProbeDlg dlg;
  // The expectations sit in a callback. If it never ran, none of them could fail, so the flag is
  // checked at the end.
  bool opened = false;
  backend_.OnModalLoop([&](HWND dialog) {
    opened = true;
    // FALSE from OnInitDialog does not close a dialog; in MFC it tells the framework not to set
    // the focus itself. The window therefore goes on running, as the checks below show.
    EXPECT_EQ(dlg.initResult, FALSE);
    ASSERT_EQ(backend_.MessageBoxes().size(), 1u);
    const auto& box = backend_.MessageBoxes()[0];
    EXPECT_EQ(box.text, "too much timers !");
    EXPECT_EQ(box.caption, "main_window_test");  // the executable's name
    EXPECT_EQ(box.type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_EQ(box.owner, dialog);
    EXPECT_TRUE(dialog->visible);
    // Long enough for four ticks of the 500 ms timer, had there been one.
    backend_.Advance(2s);
    EXPECT_EQ(Text(dialog, IDC_CLOCK), "");
    dlg.EndDialog(IDOK);
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(opened);
}

TEST_F(MainWindow, SystemMenuAboutItemOpensTheAboutBoxOtherCommandsReachTheBase) {
  struct Case {
    const char* name;
    WPARAM command;
    bool about;       // the About box opened
    bool iconic;      // the window minimised
    bool closed;      // the dialog ended with IDCANCEL
    bool moved;       // the backend was asked for the keyboard move
    bool canMove = true;  // what the backend says it can do
  };
  const Case cases[] = {
      {"the About item", IDM_ABOUTBOX, true, false, false, false},
      {"the About item with the low bits the system sets", IDM_ABOUTBOX | 0x000F, true, false, false, false},
      {"minimise", SC_MINIMIZE, false, true, false, false},
      {"close", SC_CLOSE, false, false, true, false},
      {"move", SC_MOVE, false, false, false, true},
      {"move with the low bits the system sets", SC_MOVE | 0x0002, false, false, false, true},
      {"move, where the backend cannot move by keyboard", SC_MOVE, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in every round, because the backend is shared by all the cases and would otherwise keep
    // the setting of the one before.
    backend_.SetAbility(afx::Ability::kMoveByKeyboard, c.canMove);
    ProbeDlg dlg;
    int aboutRuns = 0;
    // Called once for each modal loop: first for the main window, then, nested inside the
    // SendMessage below, for the About box. The id tells the two apart.
    backend_.OnModalLoop([&](HWND dialog) {
      if (dialog->id == IDD_ABOUTBOX) {
        ++aboutRuns;
        HWND main = dlg.GetSafeHwnd();
        EXPECT_EQ(dialog->owner, main);
        EXPECT_FALSE(main->enabled);
        EXPECT_EQ(dialog->text, "Velmora");
        // The sum of two opposite edges is twice the centre, which avoids halving odd numbers. A
        // difference of up to 2 thus means centres at most one pixel apart: edges 0 and 301
        // against 100 and 200 give 301 and 300, a difference of 1.
        EXPECT_LE(std::abs((dialog->rect.left + dialog->rect.right) - (main->rect.left + main->rect.right)), 2);
        EXPECT_LE(std::abs((dialog->rect.top + dialog->rect.bottom) - (main->rect.top + main->rect.bottom)), 2);
        // The main window's clock goes on while the About box runs.
        backend_.Advance(500ms);
        // Both About cases expect the same text although the simulated clock carries over from one
        // to the next: the first reads it at 09:04:07.100, the second at 09:04:07.600. A third
        // such case, or an earlier case that advances time, would need another value.
        EXPECT_EQ(Text(main, IDC_CLOCK), "2024-03-05 09:04:07");
        afx::PressKey(dialog, VK_RETURN);  // its default button, IDOK
        return;
      }
      backend_.ClearLog();
      // Returns after the About box, if one opened, has closed, so the check that follows also
      // shows that the main window was enabled again.
      SendMessage(dialog, WM_SYSCOMMAND, c.command, 0);
      EXPECT_TRUE(dialog->enabled);
      EXPECT_EQ(dialog->iconic, c.iconic);
      EXPECT_EQ(dialog->ended, c.closed);
      const auto& log = backend_.Log();
      EXPECT_EQ(std::count(log.begin(), log.end(), "move 102"), c.moved ? 1 : 0);
      // The menu a backend shows has Move exactly where it can be done.
      EXPECT_EQ(afx::MenuItemShown(dialog, afx::MenuItem{MF_STRING, SC_MOVE, "Move"}), c.canMove);
      EXPECT_TRUE(afx::MenuItemShown(dialog, afx::MenuItem{MF_STRING, SC_CLOSE, "Close"}));
      // The close command has already ended the dialog with IDCANCEL, and that result must reach
      // DoModal untouched.
      if (!dialog->ended) dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), c.closed ? IDCANCEL : IDOK);
    EXPECT_EQ(aboutRuns, c.about ? 1 : 0);
  }
}

TEST_F(MainWindow, MinimisedWindowPaintsTheIconCentredInItsClientArea) {
  struct Case {
    SIZE client;
    int x, y;
  };
  // Each coordinate is (client - 32 + 1) / 2 in integers. A width of 160 gives 129 / 2 = 64, a
  // height of 51 gives 20 / 2 = 10, and a height of 2 gives -29 / 2 = -14. A client area smaller
  // than the icon yields a negative position, so the icon overhangs on both sides.
  const Case cases[] = {
      {{0, 0}, -15, -15},  // (0 - 32 + 1) / 2 truncates toward zero
      {{1, 2}, -15, -14},
      {{160, 31}, 64, 0},
      {{100, 51}, 34, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.client.cx) + " x " + std::to_string(c.client.cy));
    ProbeDlg dlg;
    backend_.OnModalLoop([&](HWND dialog) {
      backend_.Minimise(dialog, c.client);
      ASSERT_FALSE(backend_.Paints().empty());
      const auto& paint = backend_.Paints().back();
      EXPECT_EQ(paint.window, dialog);
      // The order counts as well as the number: the background is erased first, since erasing it
      // afterwards would wipe out the icon.
      ASSERT_EQ(paint.ops.size(), 2u);
      EXPECT_EQ(paint.ops[0].kind, afx::headless::PaintRecord::Op::EraseIconBackground);
      EXPECT_EQ(paint.ops[1].kind, afx::headless::PaintRecord::Op::DrawIcon);
      EXPECT_EQ(paint.ops[1].x, c.x);
      EXPECT_EQ(paint.ops[1].y, c.y);
      EXPECT_EQ(paint.ops[1].icon, dlg.m_hIcon);
      EXPECT_EQ(reinterpret_cast<HICON>(SendMessage(dialog, WM_QUERYDRAGICON, 0, 0)), dlg.m_hIcon);

      backend_.Restore(dialog);
      EXPECT_TRUE(backend_.Paints().back().ops.empty());  // restored: nothing of its own to paint
      dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
  }
}

TEST_F(MainWindow, ExitButtonEndsWithIdokEscapeAndCloseWithIdcancelHelpKeepsItOpen) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    int result;  // 0: still open afterwards
  };
  const std::vector<Case> cases = {
      {"exit button", [](HWND d) { afx::ClickButton(afx::FindControl(d, IDC_EXIT)); }, IDOK},
      {"Escape", [](HWND d) { afx::PressKey(d, VK_ESCAPE); }, IDCANCEL},
      {"the window's close", [](HWND d) { SendMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
      {"Help has no help file to show", [](HWND d) { afx::PressKey(d, VK_F1); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeDlg dlg;
    backend_.OnModalLoop([&](HWND dialog) {
      c.act(dialog);
      // 0 can stand for "still open" because it is neither IDOK nor IDCANCEL. The test then ends
      // the dialog with 0 itself, so the comparison after DoModal holds for this case too.
      if (c.result == 0) {
        EXPECT_FALSE(dialog->ended);
        EXPECT_EQ(backend_.ModalStack().size(), 1u);
        dlg.EndDialog(0);
      }
    });
    EXPECT_EQ(dlg.DoModal(), c.result);
    EXPECT_TRUE(backend_.MessageBoxes().empty());
  }
}

TEST_F(MainWindow, InitInstanceRunsTheMainWindowAndReturnsFalse) {
  CWnd* mainSeen = nullptr;
  backend_.OnModalLoop([&](HWND dialog) {
    mainSeen = theApp.m_pMainWnd;
    EXPECT_EQ(dialog->id, IDD_MAIN);
    EXPECT_EQ(mainSeen->GetSafeHwnd(), dialog);
    afx::PressKey(dialog, VK_ESCAPE);
  });
  // FALSE is the normal answer of a dialog-based MFC program: the dialog has already run inside
  // InitInstance, and the framework should exit instead of starting the main message loop.
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_NE(mainSeen, nullptr);
  EXPECT_EQ(backend_.Log().back(), "destroy 102");
  // theApp outlives this test, while the window the pointer referred to is already destroyed.
  theApp.m_pMainWnd = nullptr;
}

TEST_F(MainWindow, InitInstanceAnswersTheCommandLineBeforeAnyWindowOpens) {
  struct Case {
    std::vector<const char*> args;
    int status;          // ExitInstance's
    const char* out;     // standard output
    const char* err;     // the start of standard error
    bool usageOnError;   // the usage follows on standard error
  };
  // The version block's ProductName and FILEVERSION.
  const layer::rc::VersionInfo* block = g_moduleResources.version;
  ASSERT_NE(block, nullptr);
  const std::string version = "Velmora " + std::to_string(block->fileVersion[0]) + "." +
                              std::to_string(block->fileVersion[1]) + "." + std::to_string(block->fileVersion[2]) +
                              "." + std::to_string(block->fileVersion[3]) + "\n";
  const Case cases[] = {
      {{"--help"}, 0, kVelmoraUsage, "", false},
      {{"-v"}, 0, version.c_str(), "", false},
      {{"--version"}, 0, version.c_str(), "", false},
      {{"--bogus"}, 2, "", "velmora: unknown option '--bogus'\n", true},
      {{"--server", "example.org"}, 2, "",
       "velmora: --server 'example.org' is not an address: one to four dotted numbers from 0 to 255, as "
       "192.0.2.10\n",
       false},
  };
  bool opened = false;
  backend_.OnModalLoop([&](HWND dialog) {
    opened = true;
    afx::PressKey(dialog, VK_ESCAPE);
  });
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("velmora")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    SCOPED_TRACE(c.args.front());
    __argc = static_cast<int>(argv.size());
    __argv = argv.data();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Cleared in every round, since argv is local to the loop body and __argv would otherwise
    // dangle. The last call, after the loop, relies on this to run without options.
    __argc = 0;
    __argv = nullptr;
    EXPECT_EQ(theApp.ExitInstance(), c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, std::string(c.err) + (c.usageOnError ? kVelmoraUsage : ""));
    EXPECT_FALSE(opened);
    // The streamed message is evaluated just when the check fails, that is when the log has an
    // entry, so front() is never called on an empty log.
    EXPECT_TRUE(backend_.Log().empty()) << backend_.Log().front();
  }
  // And without options, the window runs and the status is 0 again.
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_TRUE(opened);
  // The last case left a status of 2, so this also shows that a run does not inherit the status of
  // the one before.
  EXPECT_EQ(theApp.ExitInstance(), 0);
  theApp.m_pMainWnd = nullptr;
}

TEST_F(MainWindow, TheServerFromTheCommandLineIsInTheAddressFieldAtStart) {
  const char* cases[][2] = {{"", "0.0.0.0"}, {"127.0.0.2", "127.0.0.2"}, {"127.1", "127.1.0.0"}, {"300.1", "255.1.0.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    ProbeDlg dlg;
    dlg.m_strServerAddress = c[0];
    backend_.OnModalLoop([&](HWND dialog) {
      EXPECT_EQ(Text(dialog, IDC_SERVER_ADDRESS), c[1]);
      dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
  }
}

// What a screen reader hears of each control of both windows, in template order.
TEST_F(MainWindow, EveryControlOfBothWindowsHasAnAccessibleName) {
  std::vector<std::string> mainNames;
  std::vector<std::string> aboutNames;
  std::string mainDescription;
  std::string aboutDescription;
  ProbeDlg dlg;
  backend_.OnModalLoop([&](HWND dialog) {
    if (dialog->id == IDD_ABOUTBOX) {
      aboutDescription = afx::AccessibleDescription(dialog);
      aboutNames.push_back(afx::AccessibleName(dialog));
      for (const auto& child : dialog->children) aboutNames.push_back(afx::AccessibleName(child.get()));
      afx::PressKey(dialog, VK_RETURN);
      return;
    }
    // One tick, so that the clock label has a text to be read out.
    backend_.Advance(500ms);
    // 1005 after a synchronisation: its line feed is not said.
    SendMessage(afx::FindControl(dialog, IDC_OFFSET), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("2499.000 ms\n"));
    mainDescription = afx::AccessibleDescription(dialog);
    mainNames.push_back(afx::AccessibleName(dialog));
    for (const auto& child : dialog->children) mainNames.push_back(afx::AccessibleName(child.get()));
    // The About box opens, fills its lists in the nested callback and closes before this returns.
    SendMessage(dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    dlg.EndDialog(IDOK);
  });
  dlg.DoModal();
  // Each list starts with the window's own name. The empty entry is the synchronised time, which
  // initialisation empties and nothing in this test fills.
  EXPECT_EQ(mainNames, (std::vector<std::string>{"ORBIQUE", "本机时间:", "校时时间:", "对时", "2024-03-05 09:04:07",
                                                 "", "2499.000 ms", "ORBIQUE网络对时模块", "退出", "Tarvesk",
                                                 "服务器IP地址：", "服务器IP地址", "延迟时间："}));
  EXPECT_EQ(aboutNames, (std::vector<std::string>{"Velmora", "Velmora", "Velmora 1.0", "版权所有 (C) 2026 Tarvesk",
                                                  "确定"}));
  // After the caption a screen reader says what shows: the time; the version
  // and the copyright line.
  EXPECT_EQ(mainDescription, "2024-03-05 09:04:07");
  EXPECT_EQ(aboutDescription, "Velmora 1.0 版权所有 (C) 2026 Tarvesk");
}

}  // namespace

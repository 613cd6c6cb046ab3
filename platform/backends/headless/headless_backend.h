// The headless backend: the framework's windows in memory, driven by tests.
// Nothing is drawn and no time passes by itself: a test advances time by hand
// (timers fire in time order, a simulated clock moves in step, pending paints are
// delivered after each timer), runs modal loops from a hook, and reads what
// happened: the window model, paints, message boxes, timers.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "afx/backend.h"
#include "layer/scoped.h"

namespace afx::headless {

// One WM_PAINT as the handler drew it.
struct PaintRecord {
  struct Op {
    enum Kind { EraseIconBackground, DrawIcon } kind;
    int x = 0;
    int y = 0;
    HICON icon = nullptr;
  };
  HWND window = nullptr;
  int dialogId = 0;  // the template id of the window painted
  bool iconic = false;
  std::vector<Op> ops;
};

struct MessageBoxRecord {
  HWND owner = nullptr;
  int ownerId = 0;  // the owner's template id, 0 without owner
  bool ownerOpen = false;  // the owner's window existed while the box ran
  std::string text;
  std::string caption;
  UINT type = 0;
};

struct TimerRecord {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT periodMs = 0;
  std::chrono::milliseconds due{0};
};

class HeadlessBackend final : public Backend {
 public:
  // Called when a dialog's modal loop starts, with the dialog. From here the
  // test clicks, sends commands, advances time and ends the dialog. A loop the
  // hook leaves without the dialog ending makes DoModal fail (-1).
  using ModalHook = std::function<void(HWND dialog)>;

  HeadlessBackend();
  ~HeadlessBackend() override;
  HeadlessBackend(const HeadlessBackend&) = delete;
  HeadlessBackend& operator=(const HeadlessBackend&) = delete;

  // Settings. Fixed metrics by default: every font 8 px average width, 16 px
  // high; frame 3 px with a 26 px caption; screen 1024 x 768.
  void SetFontMetrics(FontMetrics metrics) { font_ = metrics; }
  void SetFrameInsets(RECT insets) { frame_ = insets; }
  void SetScreenSize(SIZE size) { screen_ = size; }
  // Called with every step of the backend's time, to move a simulated clock
  // in step with it (empty: none).
  using TimePasses = std::function<void(std::chrono::nanoseconds)>;
  void UseClock(TimePasses timePasses) { timePasses_ = std::move(timePasses); }
  // While set, every SetTimer fails.
  void FailTimers(bool fail) { failTimers_ = fail; }
  // The button the user chooses in the coming message boxes (IDOK by default);
  // a box without that button answers with its first one.
  void SetMessageBoxAnswer(int answer) { messageBoxAnswer_ = answer; }
  // What Can answers (every ability, unless a test says otherwise).
  void SetAbility(Ability ability, bool can) { abilities_[ability] = can; }
  void OnModalLoop(ModalHook hook) { hook_ = std::move(hook); }

  // Driving.
  // Moves time forward: due timers fire in time order (the clock moves to each
  // one's time first), pending paints follow each timer.
  void Advance(std::chrono::milliseconds duration);
  // Sends WM_PAINT to every dialog invalidated since its last paint.
  void DeliverPaints();
  // The window manager minimises (client area as given) or restores the dialog.
  void Minimise(HWND dialog, SIZE client = SIZE{0, 0});
  void Restore(HWND dialog);

  // Reading.
  std::chrono::milliseconds Now() const { return now_; }
  const std::vector<PaintRecord>& Paints() const { return paints_; }
  const std::vector<MessageBoxRecord>& MessageBoxes() const { return messageBoxes_; }
  const std::vector<TimerRecord>& Timers() const { return timers_; }
  // The dialogs whose modal loops run, outermost first.
  const std::vector<HWND>& ModalStack() const { return modal_; }
  // What the framework asked of the backend, one line each, in order:
  // "create 102", "show 102", "loop 102", "end 102", "destroy 102",
  // "invalidate 102 erase", "timer 102 1 500", "timer 102 1 failed", "kill 102 1",
  // "enable 102 0", "iconic 102 1", "move 102", "messagebox <text>",
  // "loop 102 left without EndDialog".
  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }
  // The dialogs that exist now, in creation order.
  const std::vector<HWND>& Dialogs() const { return dialogs_; }

  // Backend.
  FontMetrics MeasureFont(const FontSpec& font) override;
  RECT FrameInsets(DWORD style, DWORD exStyle) override;
  SIZE ScreenSize() override { return screen_; }
  void CreateWindow(HWND dialog) override;
  void ShowWindow(HWND dialog) override;
  void DestroyWindow(HWND dialog) override;
  void RunModalLoop(HWND dialog) override;
  void EndModalLoop(HWND dialog) override;
  void WindowChanged(HWND window, Change what) override;
  void Invalidate(HWND window, bool erase) override;
  void SetIconic(HWND dialog, bool iconic) override;
  bool Can(HWND dialog, Ability ability) override;
  void BeginMove(HWND dialog) override;
  bool StartTimer(HWND window, UINT_PTR id, UINT elapseMs) override;
  void StopTimer(HWND window, UINT_PTR id) override;
  int MessageBox(HWND owner, const char* text, const char* caption, UINT type) override;
  std::unique_ptr<PaintContext> BeginPaint(HWND window) override;
  void EndPaint(HWND window, std::unique_ptr<PaintContext> dc) override;
  void EraseIconBackground(HDC dc) override;
  void DrawIcon(HDC dc, int x, int y, HICON icon) override;

 private:
  struct Dc;
  HWND DialogOf(HWND window) const;

  FontMetrics font_{8, 16};
  RECT frame_{3, 26, 3, 3};
  SIZE screen_{1024, 768};
  TimePasses timePasses_;
  bool failTimers_ = false;
  int messageBoxAnswer_ = IDOK;
  std::map<Ability, bool> abilities_;
  ModalHook hook_;

  std::chrono::milliseconds now_{0};
  std::vector<TimerRecord> timers_;
  std::vector<HWND> pendingPaint_;
  std::vector<PaintRecord> paints_;
  std::vector<MessageBoxRecord> messageBoxes_;
  std::vector<HWND> modal_;
  std::vector<HWND> dialogs_;
  std::vector<std::string> log_;
};

// Installs a backend for the life of a scope.
using ScopedBackend = layer::Scoped<Backend, SetBackend>;

}  // namespace afx::headless

// The headless backend: windows in memory, time and input by hand.
#include "headless_backend.h"

#include <algorithm>

namespace afx::headless {

// Keeps the framework's windows as plain records: each call either appends to the log, changes an
// in-memory list or answers from a setting. Timers started through StartTimer wait with a due time
// until Advance walks the clock to them and sends WM_TIMER. Invalidate queues a dialog,
// DeliverPaints sends it WM_PAINT, and when the handler calls BeginPaint a new paint record opens,
// to which the drawing calls append. Messages go out synchronously, so a handler can re-enter
// these methods while one of them still runs.
struct HeadlessBackend::Dc final : PaintContext {
  // An index still finds the record after a nested paint has made paints_ grow and move its
  // elements, which a pointer would not survive.
  std::size_t record = 0;  // index into paints_
};

namespace {

// A window as the records and the log name it: its id, 0 for none.
int IdOf(HWND window) { return window != nullptr ? window->id : 0; }
std::string Id(HWND window) { return std::to_string(IdOf(window)); }

}  // namespace

HeadlessBackend::HeadlessBackend() = default;
HeadlessBackend::~HeadlessBackend() = default;

HWND HeadlessBackend::DialogOf(HWND window) const {
  while (window != nullptr && window->parent != nullptr) window = window->parent;
  return window;
}

FontMetrics HeadlessBackend::MeasureFont(const FontSpec&) { return font_; }

RECT HeadlessBackend::FrameInsets(DWORD style, DWORD) {
  // Without a caption the top edge is as wide as the left one: the default insets give a top of 3
  // instead of 26.
  if ((style & WS_CAPTION) == 0) return RECT{frame_.left, frame_.left, frame_.right, frame_.bottom};
  return frame_;
}

void HeadlessBackend::CreateWindow(HWND dialog) {
  dialogs_.push_back(dialog);
  log_.push_back("create " + Id(dialog));
}

// The first paint is only queued here; it goes out with the next DeliverPaints.
void HeadlessBackend::ShowWindow(HWND dialog) {
  log_.push_back("show " + Id(dialog));
  Invalidate(dialog, true);
}

void HeadlessBackend::DestroyWindow(HWND dialog) {
  log_.push_back("destroy " + Id(dialog));
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
  pendingPaint_.erase(std::remove(pendingPaint_.begin(), pendingPaint_.end(), dialog), pendingPaint_.end());
  // Timers may belong to controls, so each is traced up to its dialog. The parent links are read
  // here, hence the dialog and its controls must still exist during this call.
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const TimerRecord& t) { return DialogOf(t.window) == dialog; }),
                timers_.end());
}

// The hook is the whole loop: the call returns when the hook does, or at once without one. The
// dialog is read again afterwards, so it must outlive the hook.
void HeadlessBackend::RunModalLoop(HWND dialog) {
  log_.push_back("loop " + Id(dialog));
  modal_.push_back(dialog);
  // A copy: the hook may install another while it runs.
  ModalHook hook = hook_;
  if (hook) hook(dialog);
  if (!dialog->ended) log_.push_back("loop " + Id(dialog) + " left without EndDialog");
  modal_.erase(std::remove(modal_.begin(), modal_.end(), dialog), modal_.end());
}

// Only leaves a trace; the loop itself ends when the hook returns.
void HeadlessBackend::EndModalLoop(HWND dialog) { log_.push_back("end " + Id(dialog)); }

void HeadlessBackend::WindowChanged(HWND window, Change what) {
  if (what == Change::Enabled) log_.push_back("enable " + Id(window) + (window->enabled ? " 1" : " 0"));
  if (what == Change::Iconic) log_.push_back("iconic " + Id(window) + (window->iconic ? " 1" : " 0"));
}

void HeadlessBackend::Invalidate(HWND window, bool erase) {
  if (window == nullptr || window->parent != nullptr) return;  // controls redraw themselves
  log_.push_back("invalidate " + Id(window) + (erase ? " erase" : ""));
  // Several invalidations before a paint are each logged but lead to one WM_PAINT, in the order of
  // the first ones.
  if (std::find(pendingPaint_.begin(), pendingPaint_.end(), window) == pendingPaint_.end()) {
    pendingPaint_.push_back(window);
  }
}

void HeadlessBackend::SetIconic(HWND dialog, bool iconic) {
  if (iconic) {
    Minimise(dialog);
  } else {
    Restore(dialog);
  }
}

// An ability nobody has set counts as present.
bool HeadlessBackend::Can(HWND, Ability ability) {
  auto found = abilities_.find(ability);
  return found == abilities_.end() || found->second;
}

// Where a user would now move the window with the arrow keys; nothing moves
// until then, so the model stays as it is.
void HeadlessBackend::BeginMove(HWND dialog) { log_.push_back("move " + Id(dialog)); }

void HeadlessBackend::Minimise(HWND dialog, SIZE client) {
  if (dialog == nullptr || dialog->iconic) return;
  NotifyIconic(dialog, true, client);
  DeliverPaints();
}

void HeadlessBackend::Restore(HWND dialog) {
  if (dialog == nullptr || !dialog->iconic) return;
  // The client area the template's layout gave.
  NotifyIconic(dialog, false, afx::TemplateClientSize(*dialog));
  DeliverPaints();
}

bool HeadlessBackend::StartTimer(HWND window, UINT_PTR id, UINT elapseMs) {
  if (failTimers_) {
    log_.push_back("timer " + Id(window) + " " + std::to_string(id) + " failed");
    return false;
  }
  log_.push_back("timer " + Id(window) + " " + std::to_string(id) + " " + std::to_string(elapseMs));
  const std::chrono::milliseconds due = now_ + std::chrono::milliseconds(elapseMs);
  // Starting a timer that already runs replaces its period and due time in place. It keeps its
  // position in the list, which decides between timers due at the same moment.
  for (TimerRecord& t : timers_) {
    if (t.window == window && t.id == id) {
      t.periodMs = elapseMs;
      t.due = due;
      return true;
    }
  }
  timers_.push_back(TimerRecord{window, id, elapseMs, due});
  return true;
}

void HeadlessBackend::StopTimer(HWND window, UINT_PTR id) {
  log_.push_back("kill " + Id(window) + " " + std::to_string(id));
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const TimerRecord& t) { return t.window == window && t.id == id; }),
                timers_.end());
}

// With a 500 ms timer started at 0, Advance(1200) fires it at 500 and 1000, leaves it due at 1500
// and ends with the clock at 1200.
void HeadlessBackend::Advance(std::chrono::milliseconds duration) {
  const std::chrono::milliseconds target = now_ + duration;
  auto moveTo = [this](std::chrono::milliseconds t) {
    // A handler may itself call Advance and leave the clock beyond t; time then stays where it is
    // instead of running backwards.
    if (t <= now_) return;
    if (timePasses_) timePasses_(t - now_);
    now_ = t;
  };
  for (;;) {
    // The earliest due timer; among equals the one started first.
    std::size_t best = timers_.size();
    for (std::size_t i = 0; i < timers_.size(); ++i) {
      if (timers_[i].due > target) continue;
      if (best == timers_.size() || timers_[i].due < timers_[best].due) best = i;
    }
    if (best == timers_.size()) break;
    // A copy, because the handler may start or stop timers and so change the list.
    const TimerRecord fired = timers_[best];
    moveTo(fired.due);
    // Rescheduled before the message goes out, so that a restart or stop by the handler has the
    // last word. Counting from the old due time keeps the rhythm exact, and a period of 0 counts
    // as 1 ms, since otherwise the timer would stay due and the loop would not end.
    timers_[best].due += std::chrono::milliseconds(std::max<UINT>(fired.periodMs, 1));
    ::SendMessage(fired.window, WM_TIMER, fired.id, 0);
    DeliverPaints();
  }
  moveTo(target);
}

void HeadlessBackend::DeliverPaints() {
  while (!pendingPaint_.empty()) {
    // Taken off the queue before sending, so a dialog invalidated again after its BeginPaint is
    // queued anew and painted in this same call.
    HWND dialog = pendingPaint_.front();
    pendingPaint_.erase(pendingPaint_.begin());
    ::SendMessage(dialog, WM_PAINT, 0, 0);
  }
}

int HeadlessBackend::MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  // Recorded now, since the owner may be destroyed before a test reads the record.
  const bool ownerOpen = owner != nullptr && std::find(dialogs_.begin(), dialogs_.end(), owner) != dialogs_.end();
  messageBoxes_.push_back(
      MessageBoxRecord{owner, IdOf(owner), ownerOpen, text != nullptr ? text : "", caption != nullptr ? caption : "", type});
  log_.push_back("messagebox " + messageBoxes_.back().text);
  // A user can only choose one of the box's buttons: the set answer when the
  // box has that button, else its first one, which Enter chooses.
  std::vector<int> buttons{IDOK};
  if ((type & MB_TYPEMASK) == MB_OKCANCEL) buttons = {IDOK, IDCANCEL};
  if ((type & MB_TYPEMASK) == MB_YESNO) buttons = {IDYES, IDNO};
  // With the default answer IDOK, a yes/no box returns IDYES.
  return std::find(buttons.begin(), buttons.end(), messageBoxAnswer_) != buttons.end() ? messageBoxAnswer_
                                                                                        : buttons.front();
}

std::unique_ptr<afx::PaintContext> HeadlessBackend::BeginPaint(HWND window) {
  // Painting validates the window.
  pendingPaint_.erase(std::remove(pendingPaint_.begin(), pendingPaint_.end(), window), pendingPaint_.end());
  auto dc = std::make_unique<Dc>();
  dc->window = window;
  // Read before the push, so it is the index the new record gets.
  dc->record = paints_.size();
  paints_.push_back(PaintRecord{window, IdOf(window), window != nullptr && window->iconic, {}});
  return dc;
}

// The context ends with its pointer; the record stays in paints_ for the test to read.
void HeadlessBackend::EndPaint(HWND, std::unique_ptr<PaintContext>) {}

void HeadlessBackend::EraseIconBackground(HDC dc) {
  if (dc == nullptr) return;
  // The cast relies on the context having come from this backend's BeginPaint.
  paints_[static_cast<Dc*>(dc)->record].ops.push_back({PaintRecord::Op::EraseIconBackground, 0, 0, nullptr});
}

void HeadlessBackend::DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (dc == nullptr) return;
  paints_[static_cast<Dc*>(dc)->record].ops.push_back({PaintRecord::Op::DrawIcon, x, y, icon});
}

}  // namespace afx::headless

// The seam between the dialog framework and the thing that shows its windows.
//
// The framework (platform/afx) owns the window model: every dialog and control,
// with its class, id, text, style, visibility, rectangle, icons, system menu and
// timers, lives in an afx::Window record. A backend shows that model and feeds
// user input and time back into it. Two backends exist: a headless one that
// tests drive (platform/backends/headless) and the GTK 3 one of the program.
// Exactly one backend is installed at a time (SetBackend; AfxWinMain installs the
// one `main` hands it). All calls happen on the one user-interface thread.
//
// Who calls what, and when, for one modal dialog (CDialog::DoModal):
//   1. The framework builds the model from the dialog template: the dialog and
//      its children in template order. For the layout it asks the backend
//      MeasureFont(template font) for the dialog base units and FrameInsets(style)
//      for caption and borders. Pixels from dialog units:
//        x px = MulDiv(x_du, baseX, 4),  y px = MulDiv(y_du, baseY, 8)
//      where baseX is the font's average character width and baseY its height.
//      Control rectangles are in the dialog's client coordinates; the dialog's
//      rectangle is its outer frame in screen coordinates.
//   2. Backend::CreateWindow(dialog): make the toolkit window and its controls,
//      none shown yet. Hidden controls (visible == false) are created but kept
//      hidden. The backend may keep its own object in Window::backendData.
//   3. The framework sends WM_INITDIALOG (the program's OnInitDialog runs here:
//      it sets texts, icons, the system menu, starts timers, may show a message
//      box, may even end the dialog), then centres the dialog (the main window on
//      the screen, an owned one over its owner) and calls
//      Backend::WindowChanged(dialog, Change::Position).
//   4. Backend::ShowWindow(dialog), then, unless the dialog already ended,
//      Backend::RunModalLoop(dialog). The owner (if any) is disabled from before
//      step 2 until after the loop (Change::Enabled on the owner each time).
//   5. The loop delivers input by calling the framework's functions below
//      (SendMessage, ClickButton, PressKey, NotifyClose, NotifyIconic, NotifyText). When a
//      handler calls EndDialog, the framework calls Backend::EndModalLoop(dialog);
//      RunModalLoop must then return once the current handler has returned.
//      Loops nest: a handler may open another modal dialog (the About box), whose
//      RunModalLoop runs inside the outer one.
//   6. After the loop: the framework stops the dialog's timers (StopTimer for
//      each), enables the owner again, calls Backend::DestroyWindow(dialog) and
//      then frees the model. HWNDs of the dialog and its children are invalid
//      after DestroyWindow returns.
//
// Between those steps, whenever the program changes the model, the framework
// tells the backend with WindowChanged(window, what) (window may be the dialog or
// one of its controls) and Invalidate(window, erase). Timers: StartTimer/StopTimer;
// when one is due, the backend sends WM_TIMER (wParam = timer id) to the window.
// Painting: when the backend draws the dialog it sends WM_PAINT to the dialog;
// the handler's paint device context calls BeginPaint/EndPaint around its
// drawing (DrawIcon, EraseIconBackground). Controls are drawn by the backend
// itself from the model (static text, buttons, the address field); the font of
// every control is the dialog's (Window::font).
//
// Input, as the backend reports it:
//   - a push button clicked:         afx::ClickButton(button)
//   - Enter / Escape / F1 in dialog: afx::PressKey(dialog, VK_RETURN / VK_ESCAPE / VK_F1)
//     (Enter clicks the dialog's default button: the first control with the
//     default-button style, else it sends IDOK; Escape sends IDCANCEL; F1 ID_HELP)
//   - a system-menu item chosen:     SendMessage(dialog, WM_SYSCOMMAND, item.id, 0)
//   - the window's close (title bar button, window manager):
//                                    afx::NotifyClose(dialog), which sends
//                                    WM_SYSCOMMAND SC_CLOSE
//   - minimised / restored by the window manager: afx::NotifyIconic(dialog, ...)
//   - the user edited a control's text: afx::NotifyText(control, text)
//     (this updates the model without calling WindowChanged back)
// The framework ignores ClickButton, PressKey and NotifyClose for a disabled
// dialog (the owner of a running About box) or a disabled button.
// A request the other way round: when the program minimises or restores the
// window (SC_MINIMIZE/SC_RESTORE), the framework calls Backend::SetIconic; the
// backend then reports the new state with NotifyIconic (at once or later).
// When the system menu's Move is chosen (SC_MOVE), the framework calls
// Backend::BeginMove: the user then moves the window with the keyboard, as the
// window manager offers it. Whether that can be done is the backend's to say
// (Backend::Can, Ability::kMoveByKeyboard) and the framework's to act on: Move is
// then not in the system menu a backend shows (MenuItemShown), and SC_MOVE does
// nothing.
//
// The backend never writes the model directly: it reads it, keeps its own data
// in backendData, and changes it only through the calls above.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "afx/resources.h"
#include "afx/winuser.h"

class CWnd;

// A paint device context, which HDC points to. A backend derives its own
// (afx::PaintContext) and hands it out from BeginPaint; the framework holds it
// while the handler paints and hands it back to EndPaint, which ends it.
struct HDC__ {
  HWND window = nullptr;
  virtual ~HDC__() = default;
};

namespace afx {

using PaintContext = ::HDC__;

// What a backend keeps for one window (Window::backendData): the backend derives
// its own, and the window owns it, so it is freed at the latest with the window.
struct BackendData {
  virtual ~BackendData() = default;
};

struct FontSpec {
  std::string face;  // UTF-8, as the template names it ("Times New Roman")
  int pointSize = 0;
  int weight = 0;  // 0 = the font's default (normal)
  bool italic = false;
  int charset = 0;
  std::uint16_t language = 0;  // the template's, MAKELANGID(primary, sub): its texts' language
};

// What the dialog units are computed from.
struct FontMetrics {
  int averageCharWidth = 0;  // pixels: average width of "A".."Z" "a".."z"
  int height = 0;            // pixels: the font's line height (ascent + descent)
};

struct MenuItem {
  UINT flags = MF_STRING;  // MF_STRING or MF_SEPARATOR, maybe with MF_GRAYED
  UINT id = 0;             // the WM_SYSCOMMAND id it sends; 0 for a separator
  std::string text;        // UTF-8
};

enum class Change {
  Text,      // Window::text (or the address fields) changed
  Visible,   // Window::visible
  Enabled,   // Window::enabled
  Icon,      // Window::bigIcon / smallIcon
  Menu,      // Window::systemMenu
  Position,  // Window::rect / client
  Iconic,    // Window::iconic (the framework's view after NotifyIconic)
};

// Whether a window class name is `name`: class names compare without regard to
// case, as the platform's do, so that a class the template names as windres
// writes it ("SYSIPADDRESS32") is the class it names ("SysIPAddress32").
inline bool SameClass(const std::string& className, const char* name) {
  std::size_t i = 0;
  for (; i < className.size() && name[i] != '\0'; ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(className[i]) != lower(name[i])) return false;
  }
  return i == className.size() && name[i] == '\0';
}

}  // namespace afx

// One window of the model: a dialog or one of its controls, the record an HWND
// reads as. The framework calls it afx::Window.
struct HWND__ {
  HWND__* parent = nullptr;  // a control's dialog; null for a dialog
  HWND__* owner = nullptr;   // a dialog's owner (disabled while it runs); may be null
  std::string className;     // "#32770" for a dialog; a control's as its template names it (SameClass)
  int id = 0;                // control id (-1 for an anonymous static); a dialog's template id
  DWORD style = 0;
  DWORD exStyle = 0;
  // The caption of a dialog or a control's text (UTF-8). An icon control's is its
  // icon's id ("#128", see icon). For the address field this is the field's text
  // as GetWindowText reports it ("0.0.0.0" when blank); see address.
  std::string text;
  RECT rect{};     // pixels: a dialog's frame on the screen, a control's in its dialog's client area
  SIZE client{};   // pixels: a dialog's client area
  bool visible = false;
  bool enabled = true;
  bool iconic = false;  // a dialog minimised
  std::vector<std::unique_ptr<HWND__>> children;  // a dialog's controls, in template (tab) order

  // Dialogs only.
  const layer::rc::DialogTemplate* dialogTemplate = nullptr;
  afx::FontSpec font;            // the font of the dialog and all its controls
  afx::FontMetrics baseUnits{};  // as MeasureFont reported them for font
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
  std::vector<afx::MenuItem> systemMenu;  // the items of the system menu, in order
  bool modalRunning = false;
  bool ended = false;
  int result = 0;

  // Controls only.
  HICON icon = nullptr;  // an icon control's picture (SS_ICON)
  // The address field's four parts, -1 where blank.
  std::array<int, 4> address{-1, -1, -1, -1};

  // The running timers: id -> period in milliseconds.
  std::map<UINT_PTR, UINT> timers;

  // Framework and backend private data.
  CWnd* object = nullptr;  // the framework object bound to this window, if any
  std::unique_ptr<afx::BackendData> backendData;
  struct FrameworkData;
  std::unique_ptr<FrameworkData> framework;

  // The window's handle, handed out when the record is made and taken back when
  // it is freed; HWND(this) is this value.
  const std::uintptr_t handle;

  HWND__();
  ~HWND__();
  HWND__(const HWND__&) = delete;
  HWND__& operator=(const HWND__&) = delete;
};

namespace afx {

using Window = ::HWND__;


// What a backend may or may not be able to do for a dialog, which it declares
// (Backend::Can) and the framework reads.
enum class Ability {
  kMoveByKeyboard,  // BeginMove lets the user move the window with the keyboard
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Whether the backend can do that for the dialog now (it may depend on the
  // window manager of the moment).
  virtual bool Can(HWND dialog, Ability ability) = 0;

  // Metrics, asked while a dialog is being built.
  virtual FontMetrics MeasureFont(const FontSpec& font) = 0;
  // The frame's thickness on each side, caption included in top, for a top-level
  // window of this style.
  virtual RECT FrameInsets(DWORD style, DWORD exStyle) = 0;
  virtual SIZE ScreenSize() = 0;

  // Lifetime of a dialog (steps 2, 4, 6 above).
  virtual void CreateWindow(HWND dialog) = 0;
  virtual void ShowWindow(HWND dialog) = 0;
  virtual void DestroyWindow(HWND dialog) = 0;
  virtual void RunModalLoop(HWND dialog) = 0;
  virtual void EndModalLoop(HWND dialog) = 0;

  // The model changed; window is a dialog or a control.
  virtual void WindowChanged(HWND window, Change what) = 0;
  // The window (dialog or control) needs painting; erase: with its background.
  virtual void Invalidate(HWND window, bool erase) = 0;
  // Request from the program: minimise (true) or restore (false) the dialog.
  virtual void SetIconic(HWND dialog, bool iconic) = 0;
  // Request from the program: let the user move the dialog with the keyboard.
  virtual void BeginMove(HWND dialog) = 0;

  // Timers: start (or restart with the new period) timer id of the window; false
  // when the backend cannot create it. When due, send WM_TIMER (wParam = id).
  virtual bool StartTimer(HWND window, UINT_PTR id, UINT elapseMs) = 0;
  virtual void StopTimer(HWND window, UINT_PTR id) = 0;

  // A modal message box over owner (may be null); type has MB_* bits. Returns the
  // button chosen (IDOK...). Runs its own modal loop; timers keep running.
  virtual int MessageBox(HWND owner, const char* text, const char* caption, UINT type) = 0;

  // Painting inside a WM_PAINT handler.
  virtual std::unique_ptr<PaintContext> BeginPaint(HWND window) = 0;
  // Ends the paint: the context is gone when this returns.
  virtual void EndPaint(HWND window, std::unique_ptr<PaintContext> dc) = 0;
  virtual void EraseIconBackground(HDC dc) = 0;
  virtual void DrawIcon(HDC dc, int x, int y, HICON icon) = 0;
};

// The installed backend; SetBackend returns the previous one (null restores none).
Backend* SetBackend(Backend* backend);
Backend* CurrentBackend();

// What runs beside the dialogs' modal loops: the program's main installs one (the
// bus side offers the main window to other programs while its loop runs).
// Entered: the dialog is shown and its loop is about to run. Left: after that
// loop, once the backend has destroyed the window (it is off the screen), while
// the HWND still names it.
class ModalLoopObserver {
 public:
  virtual ~ModalLoopObserver() = default;
  virtual void Entered(HWND dialog) = 0;
  virtual void Left(HWND dialog) = 0;
};
// Installs the observer (null: none); returns the previous one.
ModalLoopObserver* SetModalLoopObserver(ModalLoopObserver* observer);

// Input from the backend (see the top of this file). A disabled window (the
// owner of a running About box) takes no input, as on the platform: these drop
// it, so a backend forwards every input and never checks for itself.
void ClickButton(HWND button);
void PressKey(HWND dialog, UINT virtualKey);
// The window manager's close of a dialog: SC_CLOSE, as the system menu's Close.
void NotifyClose(HWND dialog);
// The one check: whether a window takes input now (false for a disabled
// dialog and for a control that is disabled or in one). A backend asks it
// before it shows the system menu, which the toolkit draws itself.
bool TakesInput(HWND window);
void NotifyIconic(HWND dialog, bool iconic, SIZE client);
void NotifyText(HWND control, const char* text);

// What a backend shows beside the model's texts (presentation.cpp).
// A static control's text as drawn: '&' marks a mnemonic and is not shown, "&&"
// shows one '&', unless the control says SS_NOPREFIX; an icon shows no text.
// Other controls: their text.
std::string ShownText(HWND control);
// The name a screen reader announces for a control: a label's or a button's
// text as shown (without the line feeds it may end with), an icon's the
// program's name (the version block's ProductName, else its dialog's caption),
// an edit or address field's the text of the label just before it in the
// template order, without its colon; a dialog's its caption.
std::string AccessibleName(HWND control);
// The label that names an edit or address field (see AccessibleName), or null.
HWND LabelOf(HWND control);
// Whether the control is one of the texts that describe its dialog: a text
// label (not an icon) that names no field. A screen reader says them after the
// dialog's caption when the dialog appears.
bool DescribesDialog(HWND control);
// What a screen reader says of a dialog after its caption: the shown texts of
// its visible describing labels (DescribesDialog) in template order, one line
// each, joined by a space; "Velmora 1.0 版权所有 (C) 2026 Tarvesk" for the
// About box, the clock's time for the main window.
std::string AccessibleDescription(HWND dialog);
// Whether the system-menu item can be chosen now: not when it is greyed, nor
// Restore on a window that is not minimised, nor Minimize and Size on one that is.
bool MenuItemEnabled(HWND dialog, const MenuItem& item);
// Whether a backend shows the system-menu item at all: Move only where the
// backend can move the window by keyboard.
bool MenuItemShown(HWND dialog, const MenuItem& item);

// The layout formula of step 1 at the top of this file, the one place it is
// written: dialog units to pixels with a dialog's base units.
LONG DialogUnitsToPixelsX(int du, const FontMetrics& baseUnits);
LONG DialogUnitsToPixelsY(int du, const FontMetrics& baseUnits);
// The client area, in pixels, that a dialog's template gives it (its current
// client area when it has no template).
SIZE TemplateClientSize(const Window& dialog);

// Lookups for a backend and for tests.
HWND FindControl(HWND dialog, int id);  // null when the dialog has no such control
HICON LoadIconResource(int id);         // null when the resources have no such icon

// The resources the framework loads from: the program's compiled script unless a
// test installed another table. Returns the previous one.
const layer::rc::ResourceTable* SetResourceTable(const layer::rc::ResourceTable* table);
const layer::rc::ResourceTable* CurrentResourceTable();

}  // namespace afx

// The entry point: installs the backend and the program's resources (unless a
// test installed a table already), finds the one application object, runs its
// InitInstance and returns the exit status. Only the program's `main` calls it,
// with the compiled resource script linked into the program (g_moduleResources).
int AfxWinMain(int argc, char** argv, afx::Backend& backend, const layer::rc::ResourceTable& resources);

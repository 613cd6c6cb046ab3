// Modal dialogs built from the compiled templates.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "common.h"
#include "internal.h"

namespace {

using afx::Window;

// A dialog without a font of its own uses the system's dialog font.
afx::FontSpec TemplateFont(const layer::rc::DialogTemplate& t) {
  afx::FontSpec font;
  if ((t.style & DS_SETFONT) != 0 && t.fontFace != nullptr) {
    font.face = t.fontFace;
    font.pointSize = t.fontPointSize;
    font.weight = t.fontWeight;
    font.italic = t.fontItalic;
    font.charset = t.fontCharset;
  } else {
    font.face = "MS Shell Dlg";
    font.pointSize = 8;
  }
  font.language = t.language;
  return font;
}

// The class a template names, found as the platform finds a window class
// (without regard to case): the window then has the class's own name, as
// GetClassName reports it, whatever case the compiler wrote.
std::string RegisteredClass(const std::string& named) {
  static const char* const kClasses[] = {"BUTTON", "EDIT", "STATIC", "SysIPAddress32"};
  for (const char* name : kClasses) {
    if (afx::SameClass(named, name)) return name;
  }
  return named;
}

// Builds the model of a dialog and its controls, laid out in pixels from the
// template's dialog units and the font's base units.
std::unique_ptr<Window> BuildDialog(const layer::rc::DialogTemplate& t, HWND owner, afx::Backend& backend) {
  auto dialog = std::make_unique<Window>();
  dialog->owner = owner;
  dialog->className = "#32770";
  dialog->id = t.id;
  dialog->style = t.style;
  dialog->exStyle = t.exStyle;
  dialog->text = t.caption != nullptr ? t.caption : "";
  dialog->dialogTemplate = &t;
  dialog->font = TemplateFont(t);
  dialog->baseUnits = backend.MeasureFont(dialog->font);
  const afx::FontMetrics base = dialog->baseUnits;
  auto px = [&base](int du) { return afx::DialogUnitsToPixelsX(du, base); };
  auto py = [&base](int du) { return afx::DialogUnitsToPixelsY(du, base); };

  dialog->client = afx::TemplateClientSize(*dialog);
  const RECT frame = backend.FrameInsets(t.style, t.exStyle);
  const LONG width = dialog->client.cx + frame.left + frame.right;
  const LONG height = dialog->client.cy + frame.top + frame.bottom;
  dialog->rect = RECT{px(t.x), py(t.y), px(t.x) + width, py(t.y) + height};
  dialog->enabled = (t.style & WS_DISABLED) == 0;
  dialog->systemMenu = afx::detail::DefaultSystemMenu(t.style);

  for (std::size_t i = 0; i < t.controlCount; ++i) {
    const layer::rc::DialogControl& c = t.controls[i];
    auto control = std::make_unique<Window>();
    control->parent = dialog.get();
    control->className = RegisteredClass(c.className != nullptr ? c.className : "");
    control->id = c.id;
    control->style = c.style;
    control->exStyle = c.exStyle;
    control->rect = RECT{px(c.x), py(c.y), px(c.x) + px(c.cx), py(c.y) + py(c.cy)};
    control->visible = (c.style & WS_VISIBLE) != 0;
    control->enabled = (c.style & WS_DISABLED) == 0;
    const char* text = c.text != nullptr ? c.text : "";
    if (afx::SameClass(control->className, "STATIC") && (c.style & SS_TYPEMASK) == SS_ICON && text[0] == '#') {
      control->icon = afx::LoadIconResource(std::atoi(text + 1));
      // An icon control takes its icon's size, whatever the template says
      // (windres writes 0 by 0), unless it centres the icon in its own size.
      if (control->icon != nullptr && (c.style & SS_CENTERIMAGE) == 0) {
        control->rect.right = control->rect.left + GetSystemMetrics(SM_CXICON);
        control->rect.bottom = control->rect.top + GetSystemMetrics(SM_CYICON);
      }
    }
    afx::detail::SetText(control.get(), text, false);
    dialog->children.push_back(std::move(control));
  }
  return dialog;
}

// Centres the dialog over its owner, or on the screen when it has none, and
// keeps it on the screen.
void Centre(HWND dialog, afx::Backend& backend) {
  const SIZE screen = backend.ScreenSize();
  const RECT area{0, 0, screen.cx, screen.cy};
  // Without an owner the screen serves both as the area to centre in and as the limit to stay
  // within.
  const RECT centre = dialog->owner != nullptr ? dialog->owner->rect : area;
  const LONG width = dialog->rect.right - dialog->rect.left;
  const LONG height = dialog->rect.bottom - dialog->rect.top;
  const POINT at = afx::common::CentredPosition(centre, area, width, height);
  dialog->rect = RECT{at.x, at.y, at.x + width, at.y + height};
}

// Stops a window's timers that are still running, each once.
void StopTimers(HWND window, afx::Backend& backend) {
  while (!window->timers.empty()) {
    // The id is copied and the entry erased before the backend is called, and the loop takes a
    // fresh begin() each turn, so no iterator is held across the call.
    const UINT_PTR id = window->timers.begin()->first;
    window->timers.erase(window->timers.begin());
    backend.StopTimer(window, id);
  }
}

}  // namespace

// Records the result and asks the modal loop to finish. The window itself stays until DoModal
// unwinds, so a handler may go on using it after this call.
void CDialog::EndDialog(int result) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd == nullptr) return;
  // Stored before the check below, so when this is called twice the later result wins while the
  // loop is ended once.
  m_hWnd->result = result;
  if (m_hWnd->ended) return;
  m_hWnd->ended = true;
  // No loop runs yet while WM_INITDIALOG is handled. The flag alone then makes DoModal skip the
  // loop.
  if (m_hWnd->modalRunning && afx::CurrentBackend() != nullptr) afx::CurrentBackend()->EndModalLoop(m_hWnd);
}

int CDialog::DoModal() {
  ASSERT(m_hWnd == nullptr);
  afx::Backend* backend = afx::CurrentBackend();
  const layer::rc::ResourceTable* table = afx::CurrentResourceTable();
  if (backend == nullptr || table == nullptr || m_hWnd != nullptr) return -1;
  const layer::rc::DialogTemplate* t = layer::rc::FindDialog(*table, static_cast<int>(m_nIDTemplate));
  if (t == nullptr) return -1;

  HWND owner = afx::common::DialogOwner(this, m_pParentWnd, afx::detail::ActiveModalDialog());
  while (owner != nullptr && owner->parent != nullptr) owner = owner->parent;

  std::unique_ptr<Window> window = BuildDialog(*t, owner, *backend);
  HWND dialog = window.get();
  dialog->object = this;
  m_hWnd = dialog;

  const bool disableOwner = owner != nullptr && owner->enabled;
  if (disableOwner) {
    owner->enabled = false;
    backend->WindowChanged(owner, afx::Change::Enabled);
  }
  backend->CreateWindow(dialog);
  afx::detail::PushModal(dialog);
  ::SendMessage(dialog, WM_INITDIALOG, 0, 0);
  Centre(dialog, *backend);
  backend->WindowChanged(dialog, afx::Change::Position);
  dialog->visible = true;
  backend->ShowWindow(dialog);
  afx::ModalLoopObserver* const observer = !dialog->ended ? afx::detail::CurrentModalLoopObserver() : nullptr;
  if (!dialog->ended) {
    dialog->modalRunning = true;
    if (observer != nullptr) observer->Entered(dialog);
    backend->RunModalLoop(dialog);
    dialog->modalRunning = false;
  }
  afx::detail::PopModal(dialog);
  // A loop that came back without EndDialog is a failed run.
  const int result = dialog->ended ? dialog->result : -1;

  StopTimers(dialog, *backend);
  for (const auto& child : dialog->children) StopTimers(child.get(), *backend);
  if (disableOwner) {
    owner->enabled = true;
    backend->WindowChanged(owner, afx::Change::Enabled);
  }
  backend->DestroyWindow(dialog);
  if (observer != nullptr) observer->Left(dialog);
  afx::detail::DetachTree(dialog);
  m_hWnd = nullptr;
  return result;
}

namespace afx {

// A horizontal dialog unit is a quarter of the average character width, a vertical one an eighth
// of the character height. A measured zero counts as 1, so that sizes don't collapse to nothing.
LONG DialogUnitsToPixelsX(int du, const FontMetrics& baseUnits) {
  return static_cast<LONG>(MulDiv(du, std::max(baseUnits.averageCharWidth, 1), 4));
}

LONG DialogUnitsToPixelsY(int du, const FontMetrics& baseUnits) {
  return static_cast<LONG>(MulDiv(du, std::max(baseUnits.height, 1), 8));
}

SIZE TemplateClientSize(const Window& dialog) {
  const layer::rc::DialogTemplate* t = dialog.dialogTemplate;
  // A window that has no template keeps the client size it has.
  if (t == nullptr) return dialog.client;
  return SIZE{DialogUnitsToPixelsX(t->cx, dialog.baseUnits), DialogUnitsToPixelsY(t->cy, dialog.baseUnits)};
}

}  // namespace afx

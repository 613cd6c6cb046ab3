// Windows of the framework: the model records and their texts, and the window
// calls of CWnd.
#include <algorithm>
#include <string>

#include "common.h"
#include "internal.h"
#include "layer/handles.h"

namespace afx {

namespace {

// A window's entry in the layer's handle table.
struct WindowHandle final : layer::HandleObject {
  // The pointer does not own the window. The entry lives exactly as long as the record, because
  // HWND__ adds it when constructed and removes it when destroyed.
  explicit WindowHandle(Window* w) : HandleObject(layer::HandleKind::kWindow), window(w) {}
  Window* const window;
};

}  // namespace


// Searches direct children only, in template order, so the first of several controls sharing an id
// wins. A null dialog gives null, which lets callers pass an unbound m_hWnd.
HWND FindControl(HWND dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (const auto& child : dialog->children) {
    if (child->id == id) return child.get();
  }
  return nullptr;
}

namespace detail {

// Created on first use; the WM_TIMER handling tests framework itself, so a window without one is
// left without.
Window::FrameworkData& Data(HWND window) {
  if (!window->framework) window->framework = std::make_unique<Window::FrameworkData>();
  return *window->framework;
}

void SetText(HWND window, const char* text, bool notify) {
  if (text == nullptr) text = "";
  if (IsAddressControl(window)) {
    window->address = ParseAddress(text);
    window->text = FormatAddress(window->address);
  } else {
    window->text = text;
  }
  // Callers pass false while the dialog is still being built, or when the backend itself reported
  // the edit.
  if (notify && CurrentBackend() != nullptr) {
    CurrentBackend()->WindowChanged(window, Change::Text);
    CurrentBackend()->Invalidate(window, true);
  }
}

// Must run while the records still exist. A temporary object is owned by its window's framework
// data, so its handle is cleared here to keep ~CWnd from following it during the window's own
// destruction.
void DetachTree(HWND window) {
  for (const auto& child : window->children) DetachTree(child.get());
  if (window->object != nullptr) window->object->m_hWnd = nullptr;
  window->object = nullptr;
  if (window->framework && window->framework->temporary) window->framework->temporary->m_hWnd = nullptr;
}

}  // namespace detail
}  // namespace afx

HWND__::HWND__() : handle(layer::Handles().Add(std::make_shared<afx::WindowHandle>(this))) {}
// From here on, copies of the handle resolve to null in Get, which is how SendMessage refuses a
// window that has ended.
HWND__::~HWND__() { layer::Handles().Remove(handle, layer::HandleKind::kWindow); }

HWND::HWND(HWND__* window) : value_(window != nullptr ? window->handle : 0) {}

HWND__* HWND::Get() const {
  if (value_ == 0) return nullptr;
  // Asking for the window kind is what makes the downcast below valid.
  const auto found = layer::Handles().Find(value_, layer::HandleKind::kWindow);
  return found != nullptr ? static_cast<const afx::WindowHandle&>(*found).window : nullptr;
}

using afx::detail::Data;

// CWnd.

CWnd::~CWnd() {
  // A temporary object from FromHandle also holds a handle but is not the window's object, so it
  // must not clear another object's binding.
  if (m_hWnd != nullptr && m_hWnd->object == this) m_hWnd->object = nullptr;
}

// Returns the bound object if there is one, else a temporary that the window owns and reuses;
// callers must not delete it. The temporary is not stored in window->object, so messages still go
// to the default handling.
CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  if (window->object != nullptr) return window->object;
  auto& data = Data(window);
  if (!data.temporary) {
    data.temporary = std::make_unique<CWnd>();
    data.temporary->m_hWnd = window;
  }
  return data.temporary.get();
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hWnd == nullptr) return 0;
  // Calls the default handling directly; going through SendMessage would enter the bound object's
  // WindowProc again.
  return afx::detail::DefaultWindowProc(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCTSTR text) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd == nullptr) return;
  afx::detail::SetText(m_hWnd, text, true);
}

void CWnd::GetWindowText(CString& text) const {
  ASSERT(m_hWnd != nullptr);
  text = m_hWnd != nullptr ? m_hWnd->text.c_str() : "";
}

int CWnd::GetWindowText(LPTSTR buffer, int maxCount) const {
  ASSERT(m_hWnd != nullptr);
  return afx::common::CopyText(m_hWnd != nullptr ? m_hWnd->text : std::string(), buffer, maxCount);
}

// Counts bytes, not characters, so multibyte text gives a larger number.
int CWnd::GetWindowTextLength() const {
  return m_hWnd != nullptr ? static_cast<int>(m_hWnd->text.size()) : 0;
}

CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(afx::FindControl(m_hWnd, id)); }

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
  HWND control = afx::FindControl(m_hWnd, id);
  ASSERT(control != nullptr);
  if (control != nullptr) afx::detail::SetText(control, text, true);
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  HWND control = afx::FindControl(m_hWnd, id);
  text = control != nullptr ? control->text.c_str() : "";
  return text.GetLength();
}

int CWnd::GetDlgItemText(int id, LPTSTR buffer, int maxCount) const {
  CWnd* control = GetDlgItem(id);
  if (control == nullptr) {
    // Leaves an empty string rather than stale contents when the control does not exist.
    if (buffer != nullptr && maxCount > 0) buffer[0] = '\0';
    return 0;
  }
  return control->GetWindowText(buffer, maxCount);
}

void CWnd::Invalidate(BOOL erase) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd != nullptr && afx::CurrentBackend() != nullptr) afx::CurrentBackend()->Invalidate(m_hWnd, erase != FALSE);
}

BOOL CWnd::IsIconic() const { return m_hWnd != nullptr && m_hWnd->iconic ? TRUE : FALSE; }
BOOL CWnd::IsWindowVisible() const { return m_hWnd != nullptr && m_hWnd->visible ? TRUE : FALSE; }
BOOL CWnd::IsWindowEnabled() const { return m_hWnd != nullptr && m_hWnd->enabled ? TRUE : FALSE; }

void CWnd::GetClientRect(LPRECT rect) const {
  ASSERT(m_hWnd != nullptr && rect != nullptr);
  if (rect == nullptr) return;
  *rect = RECT{0, 0, 0, 0};
  if (m_hWnd == nullptr) return;
  // A dialog has a frame, so its client size is kept separately. A control uses its whole
  // rectangle moved to the origin: 10, 20, 60, 34 gives 0, 0, 50, 14.
  if (m_hWnd->parent == nullptr) {
    rect->right = m_hWnd->client.cx;
    rect->bottom = m_hWnd->client.cy;
  } else {
    rect->right = m_hWnd->rect.right - m_hWnd->rect.left;
    rect->bottom = m_hWnd->rect.bottom - m_hWnd->rect.top;
  }
}

void CWnd::GetWindowRect(LPRECT rect) const {
  ASSERT(m_hWnd != nullptr && rect != nullptr);
  if (rect == nullptr) return;
  *rect = m_hWnd != nullptr ? m_hWnd->rect : RECT{0, 0, 0, 0};
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd == nullptr) return nullptr;
  HICON& slot = bigIcon ? m_hWnd->bigIcon : m_hWnd->smallIcon;
  HICON previous = slot;
  slot = icon;
  if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->WindowChanged(m_hWnd, afx::Change::Icon);
  return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  if (m_hWnd == nullptr) return nullptr;
  return bigIcon ? m_hWnd->bigIcon : m_hWnd->smallIcon;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
  ASSERT(m_hWnd != nullptr);
  afx::Backend* backend = afx::CurrentBackend();
  if (m_hWnd == nullptr || backend == nullptr) return 0;
  // Periods below ten milliseconds run at ten, as on the platform.
  const UINT period = std::max<UINT>(elapseMs, 10);
  // Nothing is recorded unless the backend started the timer. Setting an id again replaces its
  // period and callback; a null callback is stored too, and the WM_TIMER handling skips it.
  if (!backend->StartTimer(m_hWnd, id, period)) return 0;
  m_hWnd->timers[id] = period;
  Data(m_hWnd).callbacks[id] = callback;
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  if (m_hWnd == nullptr) return FALSE;
  // The timers map decides what is running, so a second kill of the same id returns FALSE without
  // reaching the backend.
  const auto it = m_hWnd->timers.find(id);
  if (it == m_hWnd->timers.end()) return FALSE;
  m_hWnd->timers.erase(it);
  Data(m_hWnd).callbacks.erase(id);
  if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->StopTimer(m_hWnd, id);
  return TRUE;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
  if (m_hWnd == nullptr || (m_hWnd->style & WS_SYSMENU) == 0) return nullptr;
  // Reverting rebuilds the items from the style, dropping changes made to them, and returns null
  // instead of a menu.
  if (revert) {
    m_hWnd->systemMenu = afx::detail::DefaultSystemMenu(m_hWnd->style);
    if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->WindowChanged(m_hWnd, afx::Change::Menu);
    return nullptr;
  }
  auto& data = Data(m_hWnd);
  if (!data.systemMenu) data.systemMenu = std::make_unique<CMenu>(m_hWnd);
  return data.systemMenu.get();
}

// The control must already exist, so this works only once the parent's dialog has been built, for
// example while it handles WM_INITDIALOG.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  ASSERT(parent != nullptr && m_hWnd == nullptr);
  if (parent == nullptr || m_hWnd != nullptr) return FALSE;
  HWND control = afx::FindControl(parent->m_hWnd, static_cast<int>(id));
  if (control == nullptr || (control->object != nullptr && control->object != this)) return FALSE;
  // Both directions are set together: SendMessage routes through object, while ~CWnd and
  // DetachTree use the pair to unbind whichever side ends first.
  control->object = this;
  m_hWnd = control;
  return TRUE;
}

// Windows of the framework: the model records, message delivery and default
// handling, the window calls of CWnd, menus, data exchange and painting.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common.h"
#include "internal.h"

namespace afx {

Window::Window() = default;
Window::~Window() = default;

namespace {

Backend* g_backend = nullptr;
const layer::rc::ResourceTable* g_resources = nullptr;
std::vector<HWND> g_modalStack;

// Parses an address text into four parts; anything that is not one to four
// decimal parts separated by dots leaves the field blank, a part above 255 reads
// as 255, as the platform's control clamps it.
std::array<int, 4> ParseAddress(const char* text) {
  std::array<int, 4> parts{-1, -1, -1, -1};
  std::array<int, 4> parsed{-1, -1, -1, -1};
  int index = 0;
  int value = -1;
  for (const char* p = text; ; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      value = std::min(255, (value < 0 ? 0 : value) * 10 + (c - '0'));
    } else if (c == '.' || c == '\0') {
      if (index >= 4) return parts;
      parsed[static_cast<std::size_t>(index++)] = value;
      value = -1;
      if (c == '\0') break;
    } else {
      return parts;
    }
  }
  return parsed;
}

std::string FormatAddress(const std::array<int, 4>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '.';
    text += std::to_string(std::max(parts[i], 0));  // a blank part reads as 0
  }
  return text;
}

bool IsAddressControl(HWND window) { return window->className == "SysIPAddress32"; }

}  // namespace

Backend* SetBackend(Backend* backend) {
  Backend* previous = g_backend;
  g_backend = backend;
  return previous;
}

Backend* CurrentBackend() { return g_backend; }

const layer::rc::ResourceTable* SetResourceTable(const layer::rc::ResourceTable* table) {
  const layer::rc::ResourceTable* previous = g_resources;
  g_resources = table;
  return previous;
}

const layer::rc::ResourceTable* CurrentResourceTable() { return g_resources; }

HWND FindControl(HWND dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (const auto& child : dialog->children) {
    if (child->id == id) return child.get();
  }
  return nullptr;
}

HICON LoadIconResource(int id) {
  if (g_resources == nullptr) return nullptr;
  return layer::rc::FindIcon(*g_resources, id);
}

bool TakesInput(HWND window) {
  if (window == nullptr || !window->enabled) return false;
  return window->parent == nullptr || window->parent->enabled;
}

void ClickButton(HWND button) {
  if (button == nullptr || button->parent == nullptr || !TakesInput(button)) return;
  ::SendMessage(button->parent, WM_COMMAND, MAKEWPARAM(button->id, BN_CLICKED),
                reinterpret_cast<LPARAM>(button));
}

void NotifyClose(HWND dialog) {
  if (!TakesInput(dialog)) return;
  ::SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void PressKey(HWND dialog, UINT virtualKey) {
  if (!TakesInput(dialog)) return;
  switch (virtualKey) {
    case VK_RETURN: {
      // The default button is the first one with the default-button style.
      for (const auto& child : dialog->children) {
        if (child->className == "BUTTON" && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
          ClickButton(child.get());
          return;
        }
      }
      ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return;
    }
    case VK_ESCAPE:
      ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    case VK_F1:
      ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
      return;
    default:
      return;
  }
}

void NotifyIconic(HWND dialog, bool iconic, SIZE client) {
  if (dialog == nullptr) return;
  dialog->iconic = iconic;
  dialog->client = client;
  if (g_backend != nullptr) {
    g_backend->WindowChanged(dialog, Change::Iconic);
    g_backend->Invalidate(dialog, true);
  }
}

void NotifyText(HWND control, const char* text) {
  if (control != nullptr) detail::SetText(control, text, false);
}

namespace detail {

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
  if (notify && g_backend != nullptr) {
    g_backend->WindowChanged(window, Change::Text);
    g_backend->Invalidate(window, true);
  }
}

std::vector<MenuItem> DefaultSystemMenu(DWORD style) {
  std::vector<MenuItem> items;
  if ((style & WS_SYSMENU) == 0) return items;
  const bool boxes = (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) != 0;
  if (boxes) items.push_back({MF_STRING, SC_RESTORE, "Restore"});
  items.push_back({MF_STRING, SC_MOVE, "Move"});
  if ((style & WS_THICKFRAME) != 0) items.push_back({MF_STRING, SC_SIZE, "Size"});
  if ((style & WS_MINIMIZEBOX) != 0) items.push_back({MF_STRING, SC_MINIMIZE, "Minimize"});
  if ((style & WS_MAXIMIZEBOX) != 0) items.push_back({MF_STRING, SC_MAXIMIZE, "Maximize"});
  items.push_back({MF_SEPARATOR, 0, ""});
  items.push_back({MF_STRING, SC_CLOSE, "Close"});
  return items;
}

void DetachTree(HWND window) {
  for (const auto& child : window->children) DetachTree(child.get());
  if (window->object != nullptr) window->object->m_hWnd = nullptr;
  window->object = nullptr;
  if (window->framework && window->framework->temporary) window->framework->temporary->m_hWnd = nullptr;
}

HWND ActiveModalDialog() { return g_modalStack.empty() ? nullptr : g_modalStack.back(); }
void PushModal(HWND dialog) { g_modalStack.push_back(dialog); }
void PopModal(HWND dialog) {
  auto it = std::find(g_modalStack.begin(), g_modalStack.end(), dialog);
  if (it != g_modalStack.end()) g_modalStack.erase(it);
}

LRESULT DefaultWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool dialog = window->parent == nullptr;
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_PAINT:
      // Nothing of the window's own to draw: the backend draws the controls.
      if (g_backend != nullptr) g_backend->EndPaint(window, g_backend->BeginPaint(window));
      return 0;
    case WM_ICONERASEBKGND:
      if (g_backend != nullptr && wParam != 0) g_backend->EraseIconBackground(reinterpret_cast<HDC>(wParam));
      return 1;
    case WM_QUERYDRAGICON:
      return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          ::SendMessage(window, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          if (g_backend != nullptr && (window->style & WS_MINIMIZEBOX) != 0) g_backend->SetIconic(window, true);
          break;
        case SC_RESTORE:
          if (g_backend != nullptr && window->iconic) g_backend->SetIconic(window, false);
          break;
        case SC_MOVE:
          if (g_backend != nullptr && dialog) g_backend->BeginMove(window);
          break;
        default:
          break;
      }
      return 0;
    case WM_CLOSE:
      // A dialog's close is its Cancel.
      if (dialog) ::SendMessage(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    // The text messages and the button click, from the program itself or from
    // another program (through the session bus on Linux).
    case WM_SETTEXT:
      SetText(window, reinterpret_cast<const char*>(lParam), true);
      return TRUE;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_GETTEXT: {
      // wParam: the buffer's size with its terminating NUL; returns the bytes copied.
      const int size = wParam > INT_MAX ? INT_MAX : static_cast<int>(wParam);
      return afx::common::CopyText(window->text, reinterpret_cast<char*>(lParam), size);
    }
    case BM_CLICK:
      if (window->className == "BUTTON") ClickButton(window);
      return 0;
    case WM_TIMER: {
      if (!window->framework) return 0;
      const auto& callbacks = window->framework->callbacks;
      const auto it = callbacks.find(static_cast<UINT_PTR>(wParam));
      if (it != callbacks.end() && it->second != nullptr) it->second(window, WM_TIMER, it->first, 0);
      return 0;
    }
    default:
      (void)lParam;
      return 0;
  }
}

}  // namespace detail
}  // namespace afx

using afx::detail::Data;

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      afx::Backend* backend = afx::CurrentBackend();
      if (backend == nullptr) return 0;
      const SIZE screen = backend->ScreenSize();
      return index == SM_CXSCREEN ? screen.cx : screen.cy;
    }
    default:
      return 0;
  }
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = product < 0 ? -product : product;
  const std::int64_t divisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
  const std::int64_t rounded = (magnitude + divisor / 2) / divisor;  // half away from zero
  const std::int64_t result = negative ? -rounded : rounded;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  if (window->object != nullptr) return window->object->WindowProc(message, wParam, lParam);
  return afx::detail::DefaultWindowProc(window, message, wParam, lParam);
}

// CWnd.

CWnd::~CWnd() {
  if (m_hWnd != nullptr && m_hWnd->object == this) m_hWnd->object = nullptr;
}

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
  if (!backend->StartTimer(m_hWnd, id, period)) return 0;
  m_hWnd->timers[id] = period;
  Data(m_hWnd).callbacks[id] = callback;
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  if (m_hWnd == nullptr) return FALSE;
  const auto it = m_hWnd->timers.find(id);
  if (it == m_hWnd->timers.end()) return FALSE;
  m_hWnd->timers.erase(it);
  Data(m_hWnd).callbacks.erase(id);
  if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->StopTimer(m_hWnd, id);
  return TRUE;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
  if (m_hWnd == nullptr || (m_hWnd->style & WS_SYSMENU) == 0) return nullptr;
  if (revert) {
    m_hWnd->systemMenu = afx::detail::DefaultSystemMenu(m_hWnd->style);
    if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->WindowChanged(m_hWnd, afx::Change::Menu);
    return nullptr;
  }
  auto& data = Data(m_hWnd);
  if (!data.systemMenu) data.systemMenu = std::make_unique<CMenu>(m_hWnd);
  return data.systemMenu.get();
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  ASSERT(parent != nullptr && m_hWnd == nullptr);
  if (parent == nullptr || m_hWnd != nullptr) return FALSE;
  HWND control = afx::FindControl(parent->m_hWnd, static_cast<int>(id));
  if (control == nullptr || (control->object != nullptr && control->object != this)) return FALSE;
  control->object = this;
  m_hWnd = control;
  return TRUE;
}

// Menus.

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
  if (window_ == nullptr) return FALSE;
  if ((flags & MF_SEPARATOR) != 0) {
    window_->systemMenu.push_back({MF_SEPARATOR, 0, ""});
  } else {
    window_->systemMenu.push_back({flags, static_cast<UINT>(id), text != nullptr ? text : ""});
  }
  if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->WindowChanged(window_, afx::Change::Menu);
  return TRUE;
}

int CMenu::GetMenuItemCount() const {
  return window_ != nullptr ? static_cast<int>(window_->systemMenu.size()) : -1;
}

// Painting.

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  if (m_hDC == nullptr || icon == nullptr || afx::CurrentBackend() == nullptr) return FALSE;
  afx::CurrentBackend()->DrawIcon(m_hDC, x, y, icon);
  return TRUE;
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : nullptr) {
  if (m_hWnd != nullptr && afx::CurrentBackend() != nullptr) m_hDC = afx::CurrentBackend()->BeginPaint(m_hWnd);
}

CPaintDC::~CPaintDC() {
  if (m_hWnd != nullptr && afx::CurrentBackend() != nullptr) afx::CurrentBackend()->EndPaint(m_hWnd, m_hDC);
}

// The window calls of CWnd, menus and painting over Win32. Objects name their
// windows: a bound object (a dialog running, a control after DDX_Control) is
// found from its window; a control nothing is bound to gets a temporary object
// that lives as long as its dialog. Controls keep their class's own procedure.
#include <map>
#include <memory>
#include <vector>

#include "common.h"
#include "internal.h"

namespace afx::win32 {
namespace {

// Not owned. An entry must go before its object does, so CWnd's destructor calls Unbind.
std::map<HWND, CWnd*> g_objects;
// Owned here. The objects sit behind unique_ptr, so a pointer FromHandle gave out stays good while
// the map grows, until ForgetTree erases the entry.
std::map<HWND, std::unique_ptr<CWnd>> g_temporaries;
std::map<HWND, std::unique_ptr<CMenu>> g_systemMenus;

// IsChild accepts descendants at every depth but not the dialog itself, hence the separate
// comparison.
bool InTree(HWND dialog, HWND window) { return window == dialog || ::IsChild(dialog, window) != FALSE; }

}  // namespace

CWnd* BoundObject(HWND window) {
  const auto it = g_objects.find(window);
  return it != g_objects.end() ? it->second : nullptr;
}

void Bind(HWND window, CWnd* object) { g_objects[window] = object; }

// Removes the entry only while it still names this object. A temporary's destructor comes here
// too, and its window may since have been bound to another object, whose entry must stay.
void Unbind(HWND window, const CWnd* object) {
  const auto it = g_objects.find(window);
  if (it != g_objects.end() && it->second == object) g_objects.erase(it);
}

// Must run while the windows still exist, because InTree asks the system about the parent chain;
// DialogProc therefore calls it on WM_DESTROY.
void ForgetTree(HWND dialog) {
  for (auto it = g_objects.begin(); it != g_objects.end();) {
    if (InTree(dialog, it->first)) {
      // Cleared so that an object outliving its window makes no calls on a dead handle, and so
      // that DoModal and SubclassDlgItem, which demand a null handle, can use it again.
      it->second->m_hWnd = nullptr;
      it = g_objects.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = g_temporaries.begin(); it != g_temporaries.end();) {
    // Erasing a temporary runs ~CWnd, which looks into g_objects through Unbind. The loop over
    // g_objects has finished by now, so none of its iterators can be upset.
    it = InTree(dialog, it->first) ? g_temporaries.erase(it) : std::next(it);
  }
  for (auto it = g_systemMenus.begin(); it != g_systemMenus.end();) {
    it = InTree(dialog, it->first) ? g_systemMenus.erase(it) : std::next(it);
  }
}

// The first request for a window creates the object; later ones return the same pointer until
// ForgetTree drops it.
CWnd* TemporaryObject(HWND window) {
  auto& object = g_temporaries[window];
  if (!object) {
    object = std::make_unique<CWnd>();
    object->m_hWnd = window;
  }
  return object.get();
}

CMenu* SystemMenuObject(HWND window) {
  auto& menu = g_systemMenus[window];
  if (!menu) menu = std::make_unique<CMenu>(window);
  return menu.get();
}

}  // namespace afx::win32

namespace {

using afx::win32::Narrow;
using afx::win32::Widen;

std::string WindowText(HWND window) {
  if (window == nullptr) return std::string();
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return std::string();
  // The reported length leaves out the terminator but GetWindowTextW counts it, hence one more.
  // For "Sync" the length is 4, the buffer 5 and the copied count 4. The system may report more
  // than it copies, so the copied count decides the final size.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return Narrow(text);
}

// The paint records of the WM_PAINTs being handled, innermost last.
std::vector<PAINTSTRUCT> g_paints;

}  // namespace

// CWnd.

CWnd::~CWnd() {
  if (m_hWnd != nullptr) afx::win32::Unbind(m_hWnd, this);
}

// A bound object wins over a temporary one, even when the temporary was made first. Callers must
// not keep the pointer of a temporary beyond its dialog.
CWnd* CWnd::FromHandle(HWND window) {
  if (window == nullptr) return nullptr;
  if (CWnd* object = afx::win32::BoundObject(window)) return object;
  return afx::win32::TemporaryObject(window);
}

// Within the dialog procedure this only marks the innermost dispatch, and DialogProc then ignores
// the 0 returned here. Both window and message must match: a handler that passes on a different
// message, or one for another window, gets the system's default handling at once.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hWnd == nullptr) return 0;
  // Passing on the message the dialog procedure is handling: the dialog
  // manager does the rest once the procedure returns.
  if (afx::win32::Dispatch* dispatch = afx::win32::CurrentDispatch();
      dispatch != nullptr && dispatch->window == m_hWnd && dispatch->message == message) {
    dispatch->defaulted = true;
    return 0;
  }
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCTSTR text) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd == nullptr) return;
  ::SetWindowTextW(m_hWnd, Widen(text != nullptr ? text : "").c_str());
}

void CWnd::GetWindowText(CString& text) const {
  ASSERT(m_hWnd != nullptr);
  text = WindowText(m_hWnd).c_str();
}

int CWnd::GetWindowText(LPTSTR buffer, int maxCount) const {
  ASSERT(m_hWnd != nullptr);
  return afx::common::CopyText(WindowText(m_hWnd), buffer, maxCount);
}

// Counts UTF-8 bytes, not characters or UTF-16 units: a window text of "é" gives 2. This is the
// measure a caller's narrow buffer needs, without its terminator.
int CWnd::GetWindowTextLength() const { return static_cast<int>(WindowText(m_hWnd).size()); }

// An id with no control gives a null window, which FromHandle turns into a null object rather than
// a temporary.
CWnd* CWnd::GetDlgItem(int id) const {
  return m_hWnd != nullptr ? FromHandle(::GetDlgItem(m_hWnd, id)) : nullptr;
}

void CWnd::SetDlgItemText(int id, LPCTSTR text) {
  ASSERT(m_hWnd != nullptr && ::GetDlgItem(m_hWnd, id) != nullptr);
  if (m_hWnd == nullptr) return;
  ::SetDlgItemTextW(m_hWnd, id, Widen(text != nullptr ? text : "").c_str());
}

int CWnd::GetDlgItemText(int id, CString& text) const {
  text = m_hWnd != nullptr ? WindowText(::GetDlgItem(m_hWnd, id)).c_str() : "";
  return text.GetLength();
}

int CWnd::GetDlgItemText(int id, LPTSTR buffer, int maxCount) const {
  return afx::common::CopyText(m_hWnd != nullptr ? WindowText(::GetDlgItem(m_hWnd, id)) : std::string(), buffer, maxCount);
}

void CWnd::Invalidate(BOOL erase) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd != nullptr) ::InvalidateRect(m_hWnd, nullptr, erase);
}

BOOL CWnd::IsIconic() const { return m_hWnd != nullptr && ::IsIconic(m_hWnd) ? TRUE : FALSE; }
BOOL CWnd::IsWindowVisible() const { return m_hWnd != nullptr && ::IsWindowVisible(m_hWnd) ? TRUE : FALSE; }
BOOL CWnd::IsWindowEnabled() const { return m_hWnd != nullptr && ::IsWindowEnabled(m_hWnd) ? TRUE : FALSE; }

// The rectangle is zeroed before the system is asked, so a caller without a window reads an empty
// one instead of uninitialised values.
void CWnd::GetClientRect(LPRECT rect) const {
  ASSERT(m_hWnd != nullptr && rect != nullptr);
  if (rect == nullptr) return;
  *rect = RECT{0, 0, 0, 0};
  if (m_hWnd != nullptr) ::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(LPRECT rect) const {
  ASSERT(m_hWnd != nullptr && rect != nullptr);
  if (rect == nullptr) return;
  *rect = RECT{0, 0, 0, 0};
  if (m_hWnd != nullptr) ::GetWindowRect(m_hWnd, rect);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hWnd != nullptr ? ::SendMessageW(m_hWnd, message, wParam, lParam) : 0;
}

// Returns the icon the window had before for that size, or null if there was none.
HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd == nullptr) return nullptr;
  return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL,
                                                reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
  if (m_hWnd == nullptr) return nullptr;
  return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

// With a null callback the ticks arrive as WM_TIMER messages carrying this id.
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
  ASSERT(m_hWnd != nullptr);
  if (m_hWnd == nullptr) return 0;
  return ::SetTimer(m_hWnd, id, elapseMs, callback);
}

BOOL CWnd::KillTimer(UINT_PTR id) { return m_hWnd != nullptr ? ::KillTimer(m_hWnd, id) : FALSE; }

CMenu* CWnd::GetSystemMenu(BOOL revert) const {
  // The order matters: the system call comes before the test of revert, so a revert does reset the
  // menu even though null is returned for it.
  if (m_hWnd == nullptr || ::GetSystemMenu(m_hWnd, revert) == nullptr || revert) return nullptr;
  return afx::win32::SystemMenuObject(m_hWnd);
}

// Attaches this object to an existing control by binding alone. A control already bound to another
// object is refused, since rebinding would leave that object holding a handle it no longer answers
// for.
BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  ASSERT(parent != nullptr && m_hWnd == nullptr);
  if (parent == nullptr || parent->m_hWnd == nullptr || m_hWnd != nullptr) return FALSE;
  HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  if (control == nullptr) return FALSE;
  CWnd* bound = afx::win32::BoundObject(control);
  if (bound != nullptr && bound != this) return FALSE;
  afx::win32::Bind(control, this);
  m_hWnd = control;
  return TRUE;
}

// Menus: the object stands for its window's system menu.

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
  // The handle is fetched anew on each call, not stored: a revert destroys the window's modified
  // menu, and a kept handle would then be stale.
  HMENU menu = window_ != nullptr ? ::GetSystemMenu(window_, FALSE) : nullptr;
  if (menu == nullptr) return FALSE;
  // A separator has neither id nor text, so both arguments are dropped.
  if ((flags & MF_SEPARATOR) != 0) return ::AppendMenuW(menu, flags, 0, nullptr);
  return ::AppendMenuW(menu, flags, id, Widen(text != nullptr ? text : "").c_str());
}

int CMenu::GetMenuItemCount() const {
  HMENU menu = window_ != nullptr ? ::GetSystemMenu(window_, FALSE) : nullptr;
  // A missing menu gives -1, the same value the system returns on failure, so 0 still means an
  // empty menu.
  return menu != nullptr ? ::GetMenuItemCount(menu) : -1;
}

// Painting.

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  if (m_hDC == nullptr || icon == nullptr) return FALSE;
  return ::DrawIcon(m_hDC, x, y, icon);
}

// Without a window nothing is pushed, and the destructor makes the same test on m_hWnd, so pushes
// and pops stay paired.
CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : nullptr) {
  if (m_hWnd == nullptr) return;
  g_paints.emplace_back();
  m_hDC = ::BeginPaint(m_hWnd, &g_paints.back());
}

// Takes the last record on the stack, so nested paint objects must be destroyed in the reverse
// order of their construction, as locals are. Otherwise EndPaint would get another window's
// record.
CPaintDC::~CPaintDC() {
  if (m_hWnd == nullptr || g_paints.empty()) return;
  ::EndPaint(m_hWnd, &g_paints.back());
  g_paints.pop_back();
}

// Device contexts: drawing an icon, and one WM_PAINT's begin and end.
#include <algorithm>
#include <memory>
#include <vector>

#include "internal.h"

namespace {

// The contexts of the paints under way (a handler may paint another window
// inside its own paint), owned here between BeginPaint and EndPaint.
std::vector<std::unique_ptr<afx::PaintContext>> g_paints;

}  // namespace

// Painting.

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
  if (m_hDC == nullptr || icon == nullptr || afx::CurrentBackend() == nullptr) return FALSE;
  afx::CurrentBackend()->DrawIcon(m_hDC, x, y, icon);
  return TRUE;
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window != nullptr ? window->m_hWnd : nullptr) {
  if (m_hWnd == nullptr || afx::CurrentBackend() == nullptr) return;
  std::unique_ptr<afx::PaintContext> dc = afx::CurrentBackend()->BeginPaint(m_hWnd);
  m_hDC = dc.get();
  if (dc != nullptr) g_paints.push_back(std::move(dc));
}

CPaintDC::~CPaintDC() {
  const auto found = std::find_if(g_paints.begin(), g_paints.end(), [this](const auto& dc) { return dc.get() == m_hDC; });
  if (found == g_paints.end()) return;
  std::unique_ptr<afx::PaintContext> dc = std::move(*found);
  g_paints.erase(found);
  if (afx::CurrentBackend() != nullptr) afx::CurrentBackend()->EndPaint(m_hWnd, std::move(dc));
}

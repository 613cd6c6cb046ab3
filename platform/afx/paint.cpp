// Device contexts: drawing an icon, and one WM_PAINT's begin and end.
#include "internal.h"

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

// The framework's text string: single-byte/multi-byte text (UTF-8 here).
#pragma once

#include <string>

#include "win/types.h"

class CString {
 public:
  CString() = default;
  CString(LPCSTR text) : text_(text != nullptr ? text : "") {}  // NOLINT: converts as the platform's does
  CString(const CString&) = default;
  CString& operator=(const CString&) = default;
  CString& operator=(LPCSTR text);

  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty() ? TRUE : FALSE; }
  void Empty() { text_.clear(); }
  operator LPCSTR() const { return text_.c_str(); }  // NOLINT: the platform's string converts implicitly

  // Replaces the text with the formatted one, as printf formats.
  void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
  // Less than zero, zero or greater than zero, comparing bytes as strcmp does.
  int Compare(LPCSTR other) const;
  // Loads string resource id; FALSE (and an empty text) when there is none or it is empty.
  BOOL LoadString(UINT id);

  CString& operator+=(const CString& other);
  CString& operator+=(LPCSTR other);
  CString& operator+=(char c);

  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }

 private:
  std::string text_;
};

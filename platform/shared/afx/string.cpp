// The framework's text string.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "afx/afxstr.h"
#include "common.h"

CString& CString::operator=(LPCSTR text) {
  text_ = text != nullptr ? text : "";
  return *this;
}

void CString::Format(LPCSTR format, ...) {
  // One pass into a buffer on the stack serves every text the program formats;
  // only a longer one is formatted a second time. The buffer is our own, so an
  // argument may be this very string.
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    text_.clear();
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    va_end(again);
    text_.assign(small, static_cast<std::size_t>(length));
    return;
  }
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, again);
  va_end(again);
  text_.assign(buffer.data(), static_cast<std::size_t>(length));
}

int CString::Compare(LPCSTR other) const {
  return std::strcmp(text_.c_str(), other != nullptr ? other : "");
}

CString& CString::operator+=(const CString& other) {
  text_ += other.text_;
  return *this;
}

CString& CString::operator+=(LPCSTR other) {
  if (other != nullptr) text_ += other;
  return *this;
}

CString& CString::operator+=(char c) {
  text_ += c;
  return *this;
}

int afx::common::CopyText(const std::string& text, char* buffer, int maxCount) {
  if (buffer == nullptr || maxCount <= 0) return 0;
  std::size_t count = std::min(text.size(), static_cast<std::size_t>(maxCount - 1));
  // Cut short, the copy ends before the character the cut falls in: back off
  // over its continuation bytes (10xxxxxx) to the byte that starts it.
  if (count < text.size()) {
    while (count > 0 && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
  }
  text.copy(buffer, count);
  buffer[count] = '\0';
  return static_cast<int>(count);
}

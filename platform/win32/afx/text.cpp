// UTF-8 at the framework's edge, UTF-16 at the system's.
#include "internal.h"

namespace afx::win32 {

// Converts in two calls: the first has no buffer and only measures, the second fills a string of
// exactly that length. The size is passed explicitly, so no terminator is counted and zeros inside
// the text survive.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  // CP_UTF8 requires both default-character arguments to be null; the call fails otherwise.
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

HINSTANCE Module() { return ::GetModuleHandleW(nullptr); }

}  // namespace afx::win32

// The IPv4 address control ("SysIPAddress32"): four fields, and the rule by
// which a text becomes them and they become a text again.
#include <algorithm>
#include <string>

#include "internal.h"

namespace afx::detail {

bool IsAddressControl(HWND window) { return afx::SameClass(window->className, "SysIPAddress32"); }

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

}  // namespace afx::detail

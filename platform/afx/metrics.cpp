// System metrics and the platform's MulDiv.
#include <cstdint>

#include "internal.h"

// Answers icon sizes with a constant and screen sizes from the installed backend, giving 0 for an
// unknown index or without a backend.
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
  // Widened first, as the product of two ints can overflow an int.
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = product < 0 ? -product : product;
  const std::int64_t divisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
  // For -3 * 1 / 2 the magnitude 3 becomes (3 + 1) / 2 = 2, and the sign makes it -2.
  const std::int64_t rounded = (magnitude + divisor / 2) / divisor;  // half away from zero
  const std::int64_t result = negative ? -rounded : rounded;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

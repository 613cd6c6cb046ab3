// The kernel's generator: getrandom, the urandom source.
#include <sys/random.h>

#include <cerrno>

#include "random_source.h"

namespace layer {

int FillRandom(void* buffer, std::size_t length) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t left = length;
  while (left > 0) {
    // Blocks only until the generator is first seeded at boot; a signal may
    // cut a long request short.
    const ssize_t n = getrandom(out, left, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    out += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace layer

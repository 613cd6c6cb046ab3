// Random bytes from the kernel's generator (getrandom, the urandom source).
#include "win/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

BOOL RtlGenRandom(void* RandomBuffer, DWORD RandomBufferLength) {
  if (RandomBuffer == nullptr && RandomBufferLength > 0) return FALSE;
  auto* out = static_cast<unsigned char*>(RandomBuffer);
  std::size_t left = RandomBufferLength;
  while (left > 0) {
    // Blocks only until the generator is first seeded at boot; a signal may
    // cut a long request short.
    const ssize_t n = getrandom(out, left, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return FALSE;
    }
    out += n;
    left -= static_cast<std::size_t>(n);
  }
  return TRUE;
}

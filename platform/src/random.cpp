// Random bytes from the operating system's generator (linux_random.cpp).
#include "win/random.h"

#include "random_source.h"

BOOL RtlGenRandom(void* RandomBuffer, DWORD RandomBufferLength) {
  if (RandomBuffer == nullptr && RandomBufferLength > 0) return FALSE;
  return layer::FillRandom(RandomBuffer, RandomBufferLength) == 0 ? TRUE : FALSE;
}

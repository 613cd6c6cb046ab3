// Random bytes from the operating system's generator, for values an outsider
// must not be able to guess.
#pragma once

#include "win/types.h"

// Fills `RandomBufferLength` bytes at `RandomBuffer` with random bytes. FALSE
// when the generator is unavailable; the buffer's contents are then undefined.
BOOL RtlGenRandom(void* RandomBuffer, DWORD RandomBufferLength);

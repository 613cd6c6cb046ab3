// The kernel's random generator, behind RtlGenRandom.
#pragma once

#include <cstddef>

namespace layer {

// Fills `length` bytes at `buffer`. Returns 0 or the errno value of the failure.
int FillRandom(void* buffer, std::size_t length);

}  // namespace layer

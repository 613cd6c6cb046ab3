// A test that cannot run here says why. On a developer's machine it is skipped
// with that reason (ctest lists it as skipped); in CI (CI=true), where
// scripts/setup.sh installed every tool, it fails instead: nothing is skipped there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace testing_support

#define VELMORA_REQUIRE(available, why)                                   \
  do {                                                                    \
    if (!(available)) {                                                   \
      if (::testing_support::InCi()) {                                    \
        FAIL() << why << " (CI=true: no test may be skipped there)";      \
      } else {                                                            \
        GTEST_SKIP() << why;                                              \
      }                                                                   \
    }                                                                     \
  } while (0)

// The layer's basic pieces: last-error value, traces, assertions, the fake clock.
#include <gtest/gtest.h>

#include <thread>

#include "capture.h"
#include "layer/clock.h"
#include "win/systime.h"
#include "win/trace.h"
#include "win/types.h"

using namespace std::chrono_literals;

TEST(LastError, IsPerThread) {
  SetLastError(0xdeadbeef);
  DWORD other = 0;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), 0xdeadbeefu);
}

TEST(Trace, WritesTheFormattedTextExactly) {
  testing_support::TraceCapture traces;
  TRACE("Could not connect to %s on port %d, GetLastError returns: %d\n", "host", 123, 10061);
  ASSERT_EQ(traces.Lines().size(), 1u);
  EXPECT_EQ(traces.Lines()[0], "Could not connect to host on port 123, GetLastError returns: 10061\n");
}

#ifndef NDEBUG
TEST(Assert, DismissedAssertionNamesFileAndLineAndGoesOn) {
  testing_support::AssertCapture asserts;
  const int line = __LINE__ + 1;
  ASSERT(1 + 1 == 3);
  ASSERT_EQ(asserts.Failures().size(), 1u);
  EXPECT_EQ(asserts.Failures()[0].line, line);
  EXPECT_NE(asserts.Failures()[0].file.find("core_test.cpp"), std::string::npos);
}
#endif

TEST(FakeClock, SetMovesTheWallClockOnlyAndAdvanceMovesBoth) {
  layer::FakeClock clock(layer::WallTime(1'709'629'447s + 123ms));  // 2024-03-05 09:04:07.123 UTC
  layer::ScopedClock installed(clock);
  SYSTEMTIME st{};
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2024);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 5);
  EXPECT_EQ(st.wDayOfWeek, 2);
  EXPECT_EQ(st.wHour, 9);
  EXPECT_EQ(st.wMinute, 4);
  EXPECT_EQ(st.wSecond, 7);
  EXPECT_EQ(st.wMilliseconds, 123);

  const auto mono = clock.Monotonic();
  EXPECT_EQ(clock.Set(layer::WallTime(0s)), ERROR_SUCCESS);
  EXPECT_EQ(clock.Monotonic(), mono);
  clock.Advance(1500ms);
  EXPECT_EQ(clock.Now(), layer::WallTime(1500ms));
  EXPECT_EQ(clock.Monotonic() - mono, 1500ms);
}

// The layer's basic pieces: last-error value, traces, assertions, the simulated clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "capture.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "layer/handles.h"
#include "layer/observers.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "win/systime.h"
#include "win/trace.h"
#include "win/types.h"

using namespace std::chrono_literals;

// The value is set before the second thread starts, so a shared variable would hand it 0xdeadbeef.
// The new thread must read ERROR_SUCCESS instead, and the join orders its write to the local
// before the check.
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

// A sink is out of use once the install that replaced it returns, so its owner
// may destroy it then: the install waits for a line being written to finish.
TEST(Trace, InstallingASinkWaitsForTheLineBeingWritten) {
  struct Blocking final : layer::TraceSink {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::vector<std::string> lines;
    void Write(std::string_view line) override {
      lines.emplace_back(line);
      entered.set_value();
      release.wait();
    }
  };
  std::promise<void> release;
  Blocking sink;
  sink.release = release.get_future().share();
  layer::TraceSink* const before = layer::InstallTraceSink(&sink);
  std::thread writer([] { TRACE("one line\n"); });
  sink.entered.get_future().wait();
  auto installed = std::async(std::launch::async, [before] { return layer::InstallTraceSink(before); });
  EXPECT_EQ(installed.wait_for(100ms), std::future_status::timeout) << "replaced while it was writing";
  release.set_value();
  EXPECT_EQ(installed.get(), &sink);
  writer.join();
  EXPECT_EQ(sink.lines, std::vector<std::string>{"one line\n"});
}

// Taking out every handle a predicate selects runs the predicate outside the
// table's lock, so it may use the table; a handle it closes meanwhile is not
// taken twice, and handles of another kind stay.
TEST(HandleTable, RemoveAllAsksItsPredicateOutsideTheLock) {
  layer::HandleTable table;
  const auto add = [&table](layer::HandleKind kind) {
    return table.Add(std::make_shared<layer::HandleObject>(kind));
  };
  const std::uintptr_t token = add(layer::HandleKind::kToken);
  const std::uintptr_t first = add(layer::HandleKind::kSocket);
  const std::uintptr_t second = add(layer::HandleKind::kSocket);
  const std::uintptr_t third = add(layer::HandleKind::kSocket);
  const auto secondObject = table.Find(second, layer::HandleKind::kSocket);
  int asked = 0;
  const auto removed = table.RemoveAll(layer::HandleKind::kSocket, [&](const layer::HandleObject& o) {
    ++asked;
    EXPECT_NE(table.Find(token, layer::HandleKind::kToken), nullptr);  // the table is usable here
    if (&o == secondObject.get()) return false;
    table.Remove(third, layer::HandleKind::kSocket);  // closed by another caller meanwhile
    return true;
  });
  EXPECT_EQ(asked, 3);
  ASSERT_EQ(removed.size(), 1u) << "the first; the third was closed already";
  EXPECT_EQ(table.Find(first, layer::HandleKind::kSocket), nullptr);
  EXPECT_EQ(table.Find(second, layer::HandleKind::kSocket), secondObject);
  EXPECT_NE(table.Find(token, layer::HandleKind::kToken), nullptr);
  EXPECT_EQ(table.Count(layer::HandleKind::kSocket), 1u);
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

TEST(SimulatedClock, SetMovesTheWallClockOnlyAndAdvanceMovesBoth) {
  testing_support::SimulatedCapabilities caps(/*permitted=*/true, /*effective=*/true);
  // The right is installed first because the clock's Set below succeeds only while it is
  // effective.
  layer::ScopedCapabilities installedCaps(caps);
  testing_support::SimulatedClock clock(layer::WallTime(1'709'629'447s + 123ms));  // 2024-03-05 09:04:07.123 UTC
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

  // Read before the step, so that going back to 1970 can be shown to leave it alone. Advance then
  // adds 1.5 s to both clocks: the wall clock goes from 0 to 1500 ms, and the monotonic one is
  // 1500 ms past this reading.
  const auto mono = clock.Monotonic();
  EXPECT_EQ(clock.Set(layer::WallTime(0s)), 0);
  EXPECT_EQ(clock.Monotonic(), mono);
  clock.Advance(1500ms);
  EXPECT_EQ(clock.Now(), layer::WallTime(1500ms));
  EXPECT_EQ(clock.Monotonic() - mono, 1500ms);
}

// The kernel's rules: the instant is checked first (the real-time clock starts
// in 1970 and stops 30 years short of its 64-bit nanoseconds' end), then the
// clock right, effective at the moment of the step.
TEST(SimulatedClock, RefusesAStepAsTheKernelDoes) {
  const layer::WallTime start(1'709'629'447s);
  const layer::WallTime early(-1s);
  // The division drops the fraction: 9223372036 - 946080000 = 8277292036 s is the first second
  // refused, and one second less is accepted.
  const layer::WallTime late(std::chrono::seconds(INT64_MAX / 1'000'000'000 - 30LL * 365 * 86400));
  const layer::WallTime fine(1'800'000'000s);
  struct Case {
    const char* name;
    bool permitted, effective;
    layer::WallTime target;
    int error;
  };
  // Where both the value and the right are wrong, EINVAL must win over EPERM, which fixes the
  // order of the two checks.
  const Case cases[] = {
      {"effective", true, true, fine, 0},
      {"permitted only", true, false, fine, EPERM},
      {"not held", false, false, fine, EPERM},
      {"before 1970, right held", true, true, early, EINVAL},
      {"before 1970, no right: the value first", false, false, early, EINVAL},
      {"the first second too late", true, true, late, EINVAL},
      {"the last second that fits", true, true, late - 1s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedCapabilities caps(c.permitted, c.effective);
    layer::ScopedCapabilities installedCaps(caps);
    testing_support::SimulatedClock clock(start);
    EXPECT_EQ(clock.Set(c.target), c.error);
    // A refused step leaves the time at the start, yet the attempt is still counted among the Set
    // calls.
    EXPECT_EQ(clock.Now(), c.error == 0 ? c.target : start);
    EXPECT_EQ(clock.SetCalls().size(), 1u);
  }
}

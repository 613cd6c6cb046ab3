// SetSystemTime and SetLocalTime over the simulated clock and capability
// state: which records they take, what instant they set, and the clock right
// held for exactly the span of the clock call; without the right, the step
// through the simulated time service (timedated), each of its refusals in the
// platform's terms, and the clock left as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "clock_rows.h"
#include "layer/capabilities.h"
#include "capture.h"
#include "layer/clock.h"
#include "layer/time_service.h"
#include "scoped_state.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "simulated_time_service.h"
#include "win/systime.h"
#include "win/types.h"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

const layer::WallTime kStart{1'709'629'447s};  // 2024-03-05 09:04:07 UTC

using contract::CalendarRecord;

class SetTimeTest : public ::testing::Test {
 protected:
  testing_support::SimulatedClock clock_{kStart};
  layer::ScopedClock installedClock_{clock_};
  testing_support::SimulatedCapabilities caps_{/*permitted=*/true, /*effective=*/false};
  layer::ScopedCapabilities installedCaps_{caps_};
};

TEST_F(SetTimeTest, RecordsOutOfRangeChangeNothing) {
  struct Case {
    const char* name;
    SYSTEMTIME st;
  };
  const Case cases[] = {
      {"month 0", CalendarRecord(2024, 0, 1)},
      {"month 13", CalendarRecord(2024, 13, 1)},
      {"day 0", CalendarRecord(2024, 1, 0)},
      {"April 31", CalendarRecord(2024, 4, 31)},
      {"February 29 of a common year", CalendarRecord(2023, 2, 29)},
      {"February 29 of 1900", CalendarRecord(1900, 2, 29)},
      {"February 30 of a leap year", CalendarRecord(2024, 2, 30)},
      {"hour 24", CalendarRecord(2024, 1, 1, 24)},
      {"minute 60", CalendarRecord(2024, 1, 1, 0, 60)},
      {"second 60", CalendarRecord(2024, 1, 1, 0, 0, 60)},
      {"millisecond 1000", CalendarRecord(2024, 1, 1, 0, 0, 0, 1000)},
      {"year 1600", CalendarRecord(1600, 12, 31)},
      {"year 30828", CalendarRecord(30828, 1, 1)},
      // Valid records, but beyond what the clock can hold (1677 to 2262).
      {"year 1601", CalendarRecord(1601, 1, 1)},
      {"year 30827", CalendarRecord(30827, 12, 31, 23, 59, 59, 999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetSystemTime(&c.st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetLocalTime(&c.st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetSystemTime(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(clock_.SetCalls().empty());
  EXPECT_EQ(caps_.Raises(), 0);
}

TEST_F(SetTimeTest, SetSystemTimeSetsTheUtcInstantToTheMillisecond) {
  struct Case {
    const char* name;
    SYSTEMTIME st;
    layer::WallTime expected;
  };
  const Case cases[] = {
      {"leap day", CalendarRecord(2024, 2, 29, 12, 34, 56, 789),
       sys_days{2024y / 2 / 29} + 12h + 34min + 56s + 789ms},
      {"last millisecond of a century year", CalendarRecord(2000, 12, 31, 23, 59, 59, 999),
       sys_days{2000y / 12 / 31} + 23h + 59min + 59s + 999ms},
      {"the NTP era's last second", CalendarRecord(2036, 2, 7, 6, 28, 15),
       sys_days{2036y / 2 / 7} + 6h + 28min + 15s},
      {"the epoch", CalendarRecord(1970, 1, 1), layer::WallTime{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SYSTEMTIME st = c.st;
    st.wDayOfWeek = 6;  // ignored, whatever it says
    SetLastError(0xdeadbeef);
    EXPECT_TRUE(SetSystemTime(&st));
    EXPECT_EQ(clock_.Now(), c.expected);
    SYSTEMTIME back{};
    GetSystemTime(&back);
    EXPECT_EQ(back.wYear, c.st.wYear);
    EXPECT_EQ(back.wMonth, c.st.wMonth);
    EXPECT_EQ(back.wDay, c.st.wDay);
    EXPECT_EQ(back.wSecond, c.st.wSecond);
    EXPECT_EQ(back.wMilliseconds, c.st.wMilliseconds);
  }
}

TEST_F(SetTimeTest, SetLocalTimeReadsTheRecordInTheTimeZone) {
  // Central European time: UTC+1, summer time UTC+2 from the last Sunday of
  // March 02:00 to the last Sunday of October 03:00.
  testing_support::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  struct Case {
    const char* name;
    SYSTEMTIME local;
    layer::WallTime expected;
  };
  const Case cases[] = {
      {"winter", CalendarRecord(2024, 1, 15, 12, 0, 0, 250), sys_days{2024y / 1 / 15} + 11h + 250ms},
      {"summer", CalendarRecord(2024, 7, 1, 12, 0, 0, 250), sys_days{2024y / 7 / 1} + 10h + 250ms},
      {"new year in UTC is still the old year here", CalendarRecord(2025, 1, 1, 0, 30),
       sys_days{2024y / 12 / 31} + 23h + 30min},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SetLocalTime(&c.local));
    EXPECT_EQ(clock_.Now(), c.expected);
    SYSTEMTIME back{};
    GetLocalTime(&back);
    EXPECT_EQ(back.wDay, c.local.wDay);
    EXPECT_EQ(back.wHour, c.local.wHour);
    EXPECT_EQ(back.wMinute, c.local.wMinute);
    EXPECT_EQ(back.wMilliseconds, c.local.wMilliseconds);
  }
}

TEST_F(SetTimeTest, TheRightIsRaisedOnlyForTheClockCallAndPutBackAsFound) {
  const SYSTEMTIME settable = CalendarRecord(2024, 3, 5, 10, 0, 0, 5);
  // A valid record the Linux clock cannot take: it starts in 1970.
  const SYSTEMTIME beforeTheEpoch = CalendarRecord(1900, 1, 1, 0, 0, 0, 500);
  struct Case {
    const char* name;
    bool noState, permitted, effective;
    SYSTEMTIME st;
    DWORD error;  // ERROR_SUCCESS: set
    bool effectiveDuringSet;
    int raises;
  };
  const Case cases[] = {
      {"permitted, not effective: raised for the call", false, true, false, settable, ERROR_SUCCESS,
       true, 1},
      {"already effective: left effective", false, true, true, settable, ERROR_SUCCESS, true, 0},
      {"not permitted: the clock refuses", false, false, false, settable, ERROR_PRIVILEGE_NOT_HELD,
       false, 0},
      {"no capability state: nothing to raise, the clock refuses", true, false, false, settable,
       ERROR_PRIVILEGE_NOT_HELD, false, 0},
      {"raised, and lowered again when the clock refuses the instant", false, true, false,
       beforeTheEpoch, ERROR_INVALID_PARAMETER, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    testing_support::SimulatedCapabilities caps(c.permitted, c.effective);
    layer::ScopedCapabilities installedCaps(caps);
    if (c.noState) caps.SetNoState();
    std::optional<bool> during;
    clock.OnSet([&](layer::WallTime) { during = caps.Effective(); });

    SetLastError(0xdeadbeef);
    const BOOL set = SetSystemTime(&c.st);
    EXPECT_EQ(set, c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), set ? 0xdeadbeef : c.error);
    const layer::WallTime expected{sys_days{2024y / 3 / 5} + 10h + 5ms};
    EXPECT_EQ(clock.Now(), set ? expected : kStart);
    ASSERT_TRUE(during.has_value());
    EXPECT_EQ(*during, c.effectiveDuringSet);
    EXPECT_EQ(caps.Effective(), c.effective);
    EXPECT_EQ(caps.Raises(), c.raises);
    EXPECT_EQ(caps.Lowers(), c.raises);
  }
}

// Without the right: the process asks the system's time service.
class ThroughServiceTest : public ::testing::Test {
 protected:
  testing_support::SimulatedClock clock_{kStart};
  layer::ScopedClock installedClock_{clock_};
  testing_support::SimulatedCapabilities caps_{/*permitted=*/false, /*effective=*/false};
  layer::ScopedCapabilities installedCaps_{caps_};
  testing_support::SimulatedTimeService service_{clock_};
  layer::ScopedTimeService installedService_{service_};
  testing_support::TraceCapture traces_;
};

// The request is the step from the clock at the call; the service adds it to
// the clock as it reads when the request arrives and counts the time the
// authorization took, so a slow password lands the clock where the caller meant.
TEST_F(ThroughServiceTest, TheStepFromTheCallLandsOnTargetHoweverLongTheAuthorizationTakes) {
  testing_support::ScopedTimeZone zone("XST-2");  // local time is UTC+2
  struct Case {
    const char* name;
    BOOL (*set)(const SYSTEMTIME*);
    SYSTEMTIME st;
    std::chrono::nanoseconds authorization;
    std::chrono::microseconds step;
  };
  const Case cases[] = {
      {"SetSystemTime, forwards, granted at once", [](const SYSTEMTIME* st) { return SetSystemTime(st); },
       CalendarRecord(2024, 3, 5, 9, 4, 9, 500), 0s, 2500ms},
      {"SetSystemTime, backwards across midnight, a password typed for 40 s",
       [](const SYSTEMTIME* st) { return SetSystemTime(st); }, CalendarRecord(2024, 3, 4, 23, 0, 0, 0), 40s,
       -(10h + 4min + 7s)},
      {"SetLocalTime, in the time zone, 3.25 s to authorize", [](const SYSTEMTIME* st) { return SetLocalTime(st); },
       CalendarRecord(2024, 3, 5, 11, 4, 17, 1), 3250ms, 10001ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    testing_support::SimulatedTimeService service(clock);
    layer::ScopedTimeService installedService(service);
    service.SetAuthority(testing_support::SimulatedTimeService::Authority::kGrants, c.authorization);

    SetLastError(0xdeadbeef);
    EXPECT_TRUE(c.set(&c.st));
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    ASSERT_EQ(service.Requests().size(), 1u);
    EXPECT_EQ(service.Requests()[0], c.step);
    // Where the target stands now that the authorization's time has passed.
    EXPECT_EQ(clock.Now(), kStart + c.step + c.authorization);
    EXPECT_TRUE(clock.SetCalls().empty()) << "the process did not try the clock itself";
    EXPECT_EQ(caps_.Changes(), 0) << "no right raised";
  }
  EXPECT_TRUE(traces_.Lines().empty());
}

// Each refusal is the platform's "privilege not held", with one line that says
// why; a step the service cannot take is an invalid parameter, as the direct
// way has it. None of them moves the clock.
TEST_F(ThroughServiceTest, EachRefusalIsInThePlatformsTermsWithOneLineAndTheClockAsItWas) {
  using Service = testing_support::SimulatedTimeService;
  struct Case {
    const char* name;
    std::function<void(Service&)> arrange;
    SYSTEMTIME st;
    DWORD error;
    const char* line;
  };
  const SYSTEMTIME ahead = CalendarRecord(2024, 3, 5, 9, 4, 9, 500);
  const Case cases[] = {
      {"refused: a rule that says no, or a dismissed prompt",
       [](Service& s) { s.SetAuthority(Service::Authority::kRefuses, 5s); }, ahead, ERROR_PRIVILEGE_NOT_HELD,
       "The system did not authorize this user to set the clock (org.freedesktop.DBus.Error.AccessDenied)\n"},
      {"no agent in the session to ask the user", [](Service& s) { s.SetAuthority(Service::Authority::kNoAgent); },
       ahead, ERROR_PRIVILEGE_NOT_HELD,
       "The system asks for authorization to set the clock, and nothing in this session can ask the user for it "
       "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired)\n"},
      {"the machine's own time service keeps the clock", [](Service& s) { s.SetTimeSyncActive(true); }, ahead,
       ERROR_PRIVILEGE_NOT_HELD,
       "The machine's own time service keeps the clock, so the system takes no manual step "
       "(org.freedesktop.timedate1.AutomaticTimeSyncEnabled); `timedatectl set-ntp false` hands the clock to "
       "Velmora\n"},
      {"no timedated on the bus", [](Service& s) { s.SetPresence(Service::Presence::kNotOnBus); }, ahead,
       ERROR_PRIVILEGE_NOT_HELD,
       "No system bus, systemd-timedated or polkit to ask for the clock (org.freedesktop.DBus.Error.ServiceUnknown: "
       "The name org.freedesktop.timedate1 was not provided by any .service files); on such a system only root, or "
       "a launch that holds the right CAP_SYS_TIME, sets the clock\n"},
      {"no system bus", [](Service& s) { s.SetPresence(Service::Presence::kNoBus); }, ahead, ERROR_PRIVILEGE_NOT_HELD,
       "No system bus, systemd-timedated or polkit to ask for the clock (org.freedesktop.DBus.Error.NoServer: Could "
       "not connect: No such file or directory); on such a system only root, or a launch that holds the right "
       "CAP_SYS_TIME, sets the clock\n"},
      {"granted, but before 1970, which the kernel refuses", nullptr, CalendarRecord(1969, 12, 31, 23, 59, 59, 0),
       ERROR_INVALID_PARAMETER,
       "systemd-timedated cannot take the step (org.freedesktop.DBus.Error.InvalidArgs: Failed to set local time: "
       "Invalid argument)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedClock clock(kStart);
    layer::ScopedClock installedClock(clock);
    Service service(clock);
    layer::ScopedTimeService installedService(service);
    if (c.arrange) c.arrange(service);
    testing_support::TraceCapture traces;

    for (auto set : {&SetSystemTime, &SetLocalTime}) {
      SetLastError(0xdeadbeef);
      EXPECT_FALSE(set(&c.st));
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(traces.Lines(), (std::vector<std::string>{c.line, c.line}));
    EXPECT_EQ(service.Requests().size(), 2u);
    EXPECT_TRUE(clock.SetCalls().empty());
    // Only the time the authorization took has passed on it.
    EXPECT_EQ(clock.Now() - kStart, clock.Monotonic() - layer::MonoTime{}) << "never stepped";
  }
}

// Answers the simulated service does not give: the bus's own, or a service
// that went away mid-call. One line names the error; only those that mean
// "nobody here sets the clock" count as refusals.
TEST_F(ThroughServiceTest, OtherAnswersOfTheBusAreNamedInTheirLine) {
  class Answering final : public layer::TimeService {
   public:
    layer::ServiceReply reply;
    layer::ServiceReply Step(std::chrono::microseconds) override { return reply; }
  };
  const struct {
    const char* error;
    DWORD expected;
    const char* lineStart;
  } cases[] = {
      {"org.freedesktop.DBus.Error.Spawn.ChildExited", ERROR_PRIVILEGE_NOT_HELD, "No system bus, systemd-timedated or polkit"},
      {"org.freedesktop.DBus.Error.NameHasNoOwner", ERROR_PRIVILEGE_NOT_HELD, "No system bus, systemd-timedated or polkit"},
      {"org.freedesktop.DBus.Error.UnknownMethod", ERROR_PRIVILEGE_NOT_HELD, "No system bus, systemd-timedated or polkit"},
      {"org.freedesktop.DBus.Error.NoReply", ERROR_TIMEOUT,
       "No answer in time from systemd-timedated or the system's authorization (org.freedesktop.DBus.Error.NoReply: "
       "text); timedated waits about 25 s for an authorization\n"},
      {"org.freedesktop.DBus.Error.Disconnected", ERROR_GEN_FAILURE,
       "systemd-timedated did not set the clock (org.freedesktop.DBus.Error.Disconnected: text)\n"},
      {"org.freedesktop.DBus.Error.Spawnless", ERROR_GEN_FAILURE, "systemd-timedated did not set the clock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Answering service;
    service.reply = {c.error, "text"};
    layer::ScopedTimeService installed(service);
    testing_support::TraceCapture traces;
    const SYSTEMTIME st = CalendarRecord(2024, 3, 5, 10, 0, 0, 0);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SetSystemTime(&st));
    EXPECT_EQ(GetLastError(), c.expected);
    ASSERT_EQ(traces.Lines().size(), 1u);
    EXPECT_EQ(traces.Lines()[0].rfind(c.lineStart, 0), 0u) << traces.Lines()[0];
  }
  EXPECT_EQ(clock_.Now(), kStart);
}

// Names and texts come from whoever answers on the bus: a line shows a bounded
// part of each, with every control character written visibly, so that nothing
// in them drives the terminal that shows standard error.
TEST_F(ThroughServiceTest, TheBussWordsAreBoundedAndTheirControlCharactersShown) {
  class Answering final : public layer::TimeService {
   public:
    layer::ServiceReply reply;
    layer::ServiceReply Step(std::chrono::microseconds) override { return reply; }
  };
  const std::string longText(60'000'000, 'x');
  const std::string longName = "org.example." + std::string(300, 'n');
  const struct {
    const char* name;
    layer::ServiceReply reply;
    std::string line;
  } cases[] = {
      {"a title, a clear screen, colours and a carriage return",
       {"org.example.Error", "\x1b]0;owned\x07\x1b[2J\x1b[31mred\rdone\x7f\xc2\x9b" "1m\n"},
       "systemd-timedated did not set the clock (org.example.Error: \\x1b]0;owned\\x07\\x1b[2J\\x1b[31mred"
       "\\x0ddone\\x7f\\x9b1m\\x0a)\n"},
      {"a 60 MB text", {"org.example.Error", longText},
       "systemd-timedated did not set the clock (org.example.Error: " + std::string(400, 'x') +
           "... (60000000 bytes in all))\n"},
      {"a name too long for the bus, with a control character in it", {longName + "\x1b", "t"},
       "systemd-timedated did not set the clock (" + longName.substr(0, 255) + "... (313 bytes in all): t)\n"},
      {"text in Chinese cut inside a character, and what may stay",
       {"org.example.Error", std::string(399, 'a') + "时间 ok"},
       "systemd-timedated did not set the clock (org.example.Error: " + std::string(399, 'a') +
           "... (408 bytes in all))\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answering service;
    service.reply = c.reply;
    layer::ScopedTimeService installed(service);
    testing_support::TraceCapture traces;
    const SYSTEMTIME st = CalendarRecord(2024, 3, 5, 10, 0, 0, 0);
    EXPECT_FALSE(SetSystemTime(&st));
    ASSERT_EQ(traces.Lines().size(), 1u);
    EXPECT_EQ(traces.Lines()[0], c.line);
  }
}

// After every set the clock is read back: a set that did not land where it
// should (a service that answers success and sets nothing; another step while
// the authorization ran, which timedated adds to ours; a clock that takes the
// call and does not move) is a failure with one line that says where the clock
// reads. A gap within 100 ms still counts as landed.
TEST_F(ThroughServiceTest, ASetThatDidNotLandCountsAsFailedWithWhereTheClockReads) {
  using Service = testing_support::SimulatedTimeService;
  class Unmoved final : public layer::Clock {
   public:
    explicit Unmoved(testing_support::SimulatedClock& clock) : clock_(clock) {}
    layer::WallTime Now() const override { return clock_.Now(); }
    layer::MonoTime Monotonic() const override { return clock_.Monotonic(); }
    int Set(layer::WallTime) override { return 0; }

   private:
    testing_support::SimulatedClock& clock_;
  };
  struct Case {
    const char* name;
    std::function<void(Service&)> arrange;
    bool direct;  // the process holds the right and sets the clock itself
    BOOL result;
    layer::WallTime reads;  // where the clock reads afterwards (kStart + authorization + ...)
    const char* line;
  };
  const SYSTEMTIME ahead = CalendarRecord(2024, 3, 5, 9, 4, 9, 500);  // +2.5 s
  const Case cases[] = {
      {"a service that answers success and sets nothing", [](Service& s) { s.SetAnswersWithoutStepping(true); },
       false, FALSE, kStart,
       "After the set the clock reads 2024-03-05 09:04:07.000 UTC, -2.500 s from where the set should have put it; "
       "the set counts as failed and the clock stays where it reads\n"},
      {"another step of +60 s during a 13 s authorization",
       [](Service& s) {
         s.SetAuthority(Service::Authority::kGrants, 13s);
         s.SetStepByOthersDuringAuthorization(60s);
       },
       false, FALSE, kStart + 13s + 60s + 2500ms,
       "After the set the clock reads 2024-03-05 09:05:22.500 UTC, +60.000 s from where the set should have put it; "
       "the set counts as failed and the clock stays where it reads\n"},
      {"another step of -100 ms: within the bound", [](Service& s) { s.SetStepByOthersDuringAuthorization(-100ms); },
       false, TRUE, kStart + 2400ms, nullptr},
      {"another step of +101 ms: beyond it", [](Service& s) { s.SetStepByOthersDuringAuthorization(101ms); }, false,
       FALSE, kStart + 2601ms,
       "After the set the clock reads 2024-03-05 09:04:09.601 UTC, +0.101 s from where the set should have put it; "
       "the set counts as failed and the clock stays where it reads\n"},
      {"the right held, and a clock that takes the call and does not move", nullptr, true, FALSE, kStart,
       "After the set the clock reads 2024-03-05 09:04:07.000 UTC, -2.500 s from where the set should have put it; "
       "the set counts as failed and the clock stays where it reads\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::SimulatedClock clock(kStart);
    Unmoved unmoved(clock);
    layer::ScopedClock installedClock(c.direct ? static_cast<layer::Clock&>(unmoved) : clock);
    testing_support::SimulatedCapabilities caps(/*permitted=*/c.direct, /*effective=*/false);
    layer::ScopedCapabilities installedCaps(caps);
    Service service(clock);
    layer::ScopedTimeService installedService(service);
    if (c.arrange) c.arrange(service);
    testing_support::TraceCapture traces;

    SetLastError(0xdeadbeef);
    EXPECT_EQ(SetSystemTime(&ahead), c.result);
    EXPECT_EQ(GetLastError(), c.result ? 0xdeadbeefu : ERROR_GEN_FAILURE);
    EXPECT_EQ(service.Requests().size(), c.direct ? 0u : 1u);
    EXPECT_EQ(clock.Now(), c.reads);
    EXPECT_EQ(traces.Lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
  }
}

// Who sets the clock itself: a process that holds the right (permitted), and
// one on a system without capability state. Neither asks the service.
TEST_F(ThroughServiceTest, AProcessThatHoldsTheRightSetsTheClockItselfAndAsksNoOne) {
  const SYSTEMTIME st = CalendarRecord(2024, 3, 5, 10, 0, 0, 5);
  caps_.SetPermitted(true);
  EXPECT_TRUE(SetSystemTime(&st));
  EXPECT_EQ(clock_.SetCalls().size(), 1u);
  EXPECT_EQ(caps_.Raises(), 1);
  EXPECT_FALSE(caps_.Effective());

  caps_.SetNoState();
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetSystemTime(&st));  // nothing to raise: the clock refuses
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(clock_.SetCalls().size(), 2u);

  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(traces_.Lines().empty());
}

// The Linux service steps the host's clock: with a simulated clock installed
// and no simulated service beside it, the setter never reaches the system bus;
// it goes the direct way and the simulated clock refuses.
TEST(ThroughServiceGuard, TheHostsServiceIsNeverAskedToStepASimulatedClock) {
  testing_support::SimulatedClock clock(kStart);
  layer::ScopedClock installedClock(clock);
  testing_support::SimulatedCapabilities caps(/*permitted=*/false, /*effective=*/false);
  layer::ScopedCapabilities installedCaps(caps);
  ASSERT_EQ(&layer::CurrentTimeService(), &layer::LinuxTimeService());
  testing_support::TraceCapture traces;
  const SYSTEMTIME st = CalendarRecord(2031, 6, 1, 8, 0, 0, 0);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(SetSystemTime(&st));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(clock.SetCalls().size(), 1u);
  EXPECT_TRUE(traces.Lines().empty()) << traces.Lines()[0];
  EXPECT_EQ(clock.Now(), kStart);
}

}  // namespace

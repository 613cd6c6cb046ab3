// The synchronise command on the headless backend: the dialog's button 1000
// against the tests' SNTP server on 127.0.0.1:123, with the simulated clock and the
// simulated capability state. The test program runs in a private network namespace
// (see tests/sync.cmake), so port 123 is its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "Velmora.h"
#include "VelmoraDlg.h"
#include "afx/backend.h"
#include "capture.h"
#include "fake_sntp_server.h"
#include "headless_backend.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "layer/sockets.h"
#include "layer/time_service.h"
#include "layer_state.h"
#include "scoped_state.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "simulated_time_service.h"
#include "socket_controls.h"
#include "win/winsock.h"

using namespace std::chrono_literals;
using afx::headless::HeadlessBackend;
using testing_support::FakeSntpServer;
using testing_support::SntpScript;

namespace {

class ProbeDlg : public CVelmoraDlg {
 public:
  using CVelmoraDlg::SynchroniseClock;
};

// 2024-03-05 09:04:07.000 UTC; the tests run with TZ=UTC.
const layer::WallTime kStart(1'709'629'447s);

struct Outcome {
  std::string offsetText;      // control 1005
  std::string syncedTimeText;  // control 1003
  std::string returned;        // SynchroniseClock's result, when called directly
};

class SyncCommand : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_NE(AfxGetApp(), nullptr) << &theApp;  // the one application object, linked in
    backend_.UseClock([this](std::chrono::nanoseconds d) { clock_.Advance(d); });
  }
  void TearDown() override {
    testing_support::SetWinsockGrantedVersion(0);
    EXPECT_FALSE(testing_support::WinsockStarted()) << "every WSAStartup is cleaned up";
    EXPECT_EQ(testing_support::OpenTokenHandles(), 0u);
  }

  // Opens the main window, puts `address` into the address field (none: the
  // field stays blank) and clicks the synchronise button, or, with
  // `direct`, calls SynchroniseClock('-') itself.
  Outcome Run(std::optional<std::string> address = "127.0.0.1", bool direct = false) {
    Outcome outcome;
    ProbeDlg dlg;
    backend_.OnModalLoop([&](HWND dialog) {
      if (address) dlg.SetDlgItemText(IDC_SERVER_ADDRESS, address->c_str());
      if (direct) {
        outcome.returned = static_cast<LPCSTR>(dlg.SynchroniseClock('-'));
      } else {
        afx::ClickButton(afx::FindControl(dialog, IDC_SYNC));
      }
      outcome.offsetText = afx::FindControl(dialog, IDC_OFFSET)->text;
      outcome.syncedTimeText = afx::FindControl(dialog, IDC_SYNCED_TIME)->text;
      dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    return outcome;
  }

  testing_support::SimulatedClock clock_{kStart};
  layer::ScopedClock installedClock_{clock_};
  testing_support::SimulatedCapabilities capabilities_{/*permitted=*/true, /*effective=*/false};
  layer::ScopedCapabilities installedCapabilities_{capabilities_};
  HeadlessBackend backend_;
  afx::headless::ScopedBackend installedBackend_{backend_};
  testing_support::TraceCapture traces_;
  testing_support::ScopedResourceTable installedResources_{&g_moduleResources};
  testing_support::ScopedTimeZone zone_{"UTC"};
};

// The request's transmit time carries random bits below the millisecond, which
// add less than half a millisecond to the offset; the cases leave room for it.
TEST_F(SyncCommand, OffsetTextIsWholeMillisecondsTruncatedTowardZero) {
  const struct {
    double offset;
    const char* text;
  } cases[] = {
      {-0.0004, "0.000 ms\n"},  // never a negative zero
      {+2.3575, "2357.000 ms\n"},
      {-2.3579, "-2357.000 ms\n"},
      {+9.9995, "9999.000 ms\n"},
      {30 * 86400.0 + 0.25, "2592000250.000 ms\n"},  // beyond 24.9 days: not wrapped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeSntpServer server(SntpScript::Normal(c.offset), 123);
    EXPECT_EQ(Run().offsetText, c.text);
  }
}

TEST_F(SyncCommand, ServerAheadSetsTheClockForwardAndWritesNothingBack) {
  FakeSntpServer server(SntpScript::Normal(9.999), 123);
  const Outcome outcome = Run("127.0.0.1", /*direct=*/true);

  EXPECT_EQ(outcome.offsetText, "9999.000 ms\n");
  // UTC now + 9.999 s (and less than half a millisecond from the random bits
  // of the request's transmit time), to the millisecond: 09:04:16.999.
  ASSERT_EQ(clock_.SetCalls().size(), 1u) << "one step, nothing written back";
  EXPECT_EQ(clock_.SetCalls()[0], kStart + 9999ms);
  EXPECT_EQ(clock_.Now(), kStart + 9999ms);
  EXPECT_EQ(outcome.syncedTimeText, "2024-03-05, 09:04:16.999\n");
  EXPECT_EQ(outcome.returned, "2024-03-05");
  EXPECT_EQ(capabilities_.Effective(), false) << "the clock right is lowered again";
  EXPECT_TRUE(traces_.Lines().empty());
}

TEST_F(SyncCommand, ButtonKeepsAForwardStepThatCrossesMidnight) {
  clock_.Place(layer::WallTime(1'709'683'199s));  // 2024-03-05 23:59:59 UTC
  FakeSntpServer server(SntpScript::Normal(+2.0), 123);
  Run();
  EXPECT_EQ(clock_.Now(), layer::WallTime(1'709'683'201s));  // 2024-03-06 00:00:01
}

TEST_F(SyncCommand, BackwardDateIsUndoneKeepingTheTimeTheCommandTook) {
  const layer::WallTime start(1'709'683'201s);  // 2024-03-06 00:00:01 UTC
  clock_.Place(start);
  // The exchange takes 300 ms; the server is 2 s behind.
  SntpScript script = SntpScript::Normal(-2.0);
  script.beforeReply = [this] { clock_.Advance(300ms); };
  FakeSntpServer server(script, 123);

  const Outcome outcome = Run();

  // The step went to 2024-03-05 23:59:59.150 ...
  ASSERT_EQ(clock_.SetCalls().size(), 2u);  // the step, the undo
  EXPECT_EQ(clock_.SetCalls()[0], start + 300ms - 2150ms);
  EXPECT_EQ(outcome.syncedTimeText, "2024-03-05, 23:59:59.150\n");
  // ... and was undone: the clock stands where it would without the command,
  // and one line says so (the label keeps what the step wrote).
  EXPECT_EQ(clock_.Now(), start + 300ms);
  EXPECT_EQ(traces_.Lines(), (std::vector<std::string>{
                                 "The date check put the clock back to 2024-03-06, 00:00:01.300 (the start plus the "
                                 "0.300 s the command took): the step had moved the local date back from 2024-03-06 "
                                 "to 2024-03-05\n"}));
}

// The undo across daylight-saving changes. A server one day behind moves the
// local date back, so the undo runs; the exchange takes `took` (the server
// answers that late), and the undo must land on the start instant plus that,
// to the millisecond, whichever pass of a repeated hour the start was in, and
// also when the exchange runs into or out of the repeated or skipped hour.
TEST_F(SyncCommand, UndoAcrossDaylightSavingChangesReturnsToTheStartInstant) {
  const struct {
    const char* name;
    const char* zone;
    std::chrono::seconds start;  // UTC
    std::chrono::milliseconds took;
  } cases[] = {
      // Autumn: an hour (in Lord Howe half an hour) is repeated.
      {"Berlin 02:30 CEST, first pass", "Europe/Berlin", 1'792'888'200s, 450ms},
      {"Berlin 02:59:58 CEST, into the second pass", "Europe/Berlin", 1'792'889'998s, 3600ms},
      {"New York 01:30 EST, second pass", "America/New_York", 1'793'514'600s, 450ms},
      {"New York 01:59:58 EDT, into the second pass", "America/New_York", 1'793'512'798s, 3500ms},
      {"Lord Howe 01:45 +11, first pass", "Australia/Lord_Howe", 1'775'313'900s, 450ms},
      // Spring: an hour (half an hour) is skipped.
      {"Berlin 01:59:58 CET, across the gap", "Europe/Berlin", 1'774'745'998s, 3500ms},
      {"New York 01:59:58 EST, across the gap", "America/New_York", 1'772'953'198s, 3500ms},
      {"Lord Howe 01:59:58 +1030, across the gap", "Australia/Lord_Howe", 1'791'041'398s, 3500ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScopedTimeZone zone(c.zone);
    const layer::WallTime start(c.start);
    clock_.Place(start);
    const std::size_t setCalls = clock_.SetCalls().size();
    SntpScript script = SntpScript::Normal(-86400.0);
    script.beforeReply = [this, took = c.took] { clock_.Advance(took); };
    FakeSntpServer server(script, 123);
    testing_support::TraceCapture traces;

    const Outcome outcome = Run();

    ASSERT_EQ(clock_.SetCalls().size(), setCalls + 2) << "the step and its undo";
    // The labels keep what the step wrote; one trace line says it was undone.
    EXPECT_NE(outcome.syncedTimeText, "");
    ASSERT_EQ(traces.Lines().size(), 1u);
    EXPECT_EQ(traces.Lines()[0].rfind("The date check put the clock back to ", 0), 0u) << traces.Lines()[0];
    EXPECT_NE(traces.Lines()[0].find("the step had moved the local date back from "), std::string::npos)
        << traces.Lines()[0];
    const auto msFromStart = [start](layer::WallTime t) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
    };
    EXPECT_LT(msFromStart(clock_.SetCalls()[setCalls]), -86'000'000) << "the step went a day back";
    EXPECT_EQ(msFromStart(clock_.SetCalls()[setCalls + 1]), c.took.count()) << "the undo";
    EXPECT_EQ(clock_.Now(), start + c.took);
  }
}

TEST_F(SyncCommand, BlankAddressFieldYieldsZeroAddressWhichReachesTheLocalServer) {
  FakeSntpServer server(SntpScript::Normal(+1.5), 123);
  Run(std::nullopt);
  EXPECT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(clock_.Now(), kStart + 1500ms);
}

// Every failure leaves the clock exactly where it was: it is never stepped, and
// the start time is not written back either.
TEST_F(SyncCommand, FailuresNeverMoveTheClock) {
  const auto unresolvable = [](const std::string&, std::vector<std::uint32_t>*) {
    return layer::ResolveFailure::kNoName;
  };
  const struct {
    const char* name;
    std::optional<SntpScript> script;  // none: nothing listens on port 123
    const char* address;
    std::function<void(SyncCommand&)> arrange;
    const char* offsetText;  // control 1005 afterwards
    const char* trace;       // the first trace line starts with this
  } cases[] = {
      {"refused port", std::nullopt, "127.0.0.1", nullptr, "", "Unable to read reply"},
      // The address field yields dotted text only; 255.255.255.255 goes to the resolver.
      {"unresolvable address", SntpScript::Normal(1.0), "255.255.255.255",
       [&](SyncCommand&) { testing_support::InstallResolver(unresolvable); }, "", "Could not connect"},
      {"kiss-o'-death reply", SntpScript::KissOfDeath(), "127.0.0.1", nullptr, "",
       "Received an invalid reply"},
      {"another Windows Sockets version", SntpScript::Normal(1.0), "127.0.0.1",
       [](SyncCommand&) { testing_support::SetWinsockGrantedVersion(MAKEWORD(2, 2)); }, "",
       "Windows Sockets granted version 2.2, not the 1.1"},
      {"no clock right", SntpScript::Normal(1.0), "127.0.0.1",
       [](SyncCommand& t) {
         t.capabilities_.SetPermitted(false);
       },
       "1000.000 ms\n", "Failed in call to set the system time\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // What a case arranges is the whole process's: put back however the case ends.
    struct Restore {
      SyncCommand& test;
      ~Restore() {
        testing_support::InstallResolver(nullptr);
        testing_support::SetWinsockGrantedVersion(0);
        test.capabilities_.SetPermitted(true);
      }
    } restore{*this};
    testing_support::TraceCapture traces;
    std::optional<FakeSntpServer> server;
    if (c.script) server.emplace(*c.script, 123);
    if (c.arrange) c.arrange(*this);

    const Outcome outcome = Run(c.address, /*direct=*/true);

    EXPECT_EQ(outcome.returned, "");
    EXPECT_EQ(outcome.offsetText, c.offsetText);
    EXPECT_EQ(outcome.syncedTimeText, "");
    EXPECT_EQ(clock_.Now(), kStart);
    EXPECT_FALSE(testing_support::WinsockStarted());
    if (c.trace) {
      ASSERT_FALSE(traces.Lines().empty());
      EXPECT_EQ(traces.Lines()[0].rfind(c.trace, 0), 0u) << traces.Lines()[0];
    } else {
      EXPECT_TRUE(traces.Lines().empty());
    }

    // Through the button too: the date check writes nothing back.
    const std::size_t setCalls = clock_.SetCalls().size();
    Run(c.address);
    EXPECT_EQ(clock_.SetCalls().size(), setCalls + (c.offsetText[0] != '\0' ? 1 : 0));
    EXPECT_EQ(clock_.Now(), kStart);
  }
}

// The clock stepped by another hand while the server takes 2 s to answer: the
// command sets nothing, so the step is neither halved nor undone, and the
// offset label is not written.
TEST_F(SyncCommand, AClockStepDuringTheExchangeSetsNothing) {
  for (const auto step : {std::chrono::seconds(3600), std::chrono::seconds(-3600), std::chrono::seconds(-86400)}) {
    SCOPED_TRACE(step.count());
    clock_.Place(kStart);
    SntpScript script = SntpScript::Normal();
    script.holdSeconds = 2.0;
    script.beforeReply = [this, step] {
      clock_.Advance(1s);
      clock_.Place(clock_.Now() + step);
      clock_.Advance(1s);
    };
    FakeSntpServer server(script, 123);
    testing_support::TraceCapture traces;

    const Outcome outcome = Run();

    EXPECT_TRUE(clock_.SetCalls().empty());
    EXPECT_EQ(clock_.Now(), kStart + 2s + step);
    EXPECT_EQ(outcome.offsetText, "");
    ASSERT_EQ(traces.Lines().size(), 1u);
    EXPECT_EQ(traces.Lines()[0].rfind("The system clock was moved by ", 0), 0u) << traces.Lines()[0];
  }
}

// A user without the right, through the system's time service: a member of
// the group (granted, here after a 3 s prompt) lands on the server's time and a
// backward date is undone the same way; a user the system refuses keeps the
// clock, with the layer's line and the client's trace.
TEST_F(SyncCommand, WithoutTheRightTheSystemsAuthorizationSetsAndUndoes) {
  using Service = testing_support::SimulatedTimeService;
  capabilities_.SetPermitted(false);
  Service service(clock_);
  layer::ScopedTimeService installedService(service);
  service.SetAuthority(Service::Authority::kGrants, 3s);
  {
    FakeSntpServer server(SntpScript::Normal(+2.5), 123);
    const Outcome outcome = Run("127.0.0.1", /*direct=*/true);
    EXPECT_EQ(clock_.Now(), kStart + 3s + 2500ms) << "the server's time, 3 s later";
    EXPECT_EQ(outcome.syncedTimeText, "2024-03-05, 09:04:12.500\n");
    EXPECT_EQ(service.Requests().size(), 1u);
  }
  {
    const layer::WallTime start(1'709'683'201s);  // 2024-03-06 00:00:01 UTC
    clock_.Place(start);
    // 5 s behind: the step lands on 23:59:59 of the day before, prompt included.
    FakeSntpServer server(SntpScript::Normal(-5.0), 123);
    Run();
    EXPECT_EQ(service.Requests().size(), 3u) << "the step and the undo";
    EXPECT_EQ(clock_.Now(), start + 6s) << "undone, keeping the two authorizations' time";
  }
  {
    // The undo is a second request, which the system may refuse: then the
    // clock stays where the step put it, and a line says so and where.
    struct GrantsOnce final : layer::TimeService {
      explicit GrantsOnce(Service& s) : service(s) {}
      layer::ServiceReply Step(std::chrono::microseconds step) override {
        layer::ServiceReply reply = service.Step(step);
        service.SetAuthority(Service::Authority::kRefuses);
        return reply;
      }
      Service& service;
    } grantsOnce(service);
    layer::ScopedTimeService installedOnce(grantsOnce);
    service.SetAuthority(Service::Authority::kGrants);
    const layer::WallTime start(1'709'683'201s);  // 2024-03-06 00:00:01 UTC
    clock_.Place(start);
    testing_support::TraceCapture traces;
    FakeSntpServer server(SntpScript::Normal(-5.0), 123);
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.syncedTimeText, "2024-03-05, 23:59:56.000\n");
    EXPECT_EQ(clock_.Now(), start - 5s) << "the step stands";
    ASSERT_EQ(traces.Lines().size(), 3u);
    EXPECT_EQ(traces.Lines()[2],
              "The date check could not put the clock back (GetLastError returns 1314): the step moved the local "
              "date back from 2024-03-06 to 2024-03-05, and the clock stands at 2024-03-05, 23:59:56.000\n");
  }
  {
    service.SetAuthority(Service::Authority::kRefuses);
    const layer::WallTime before = clock_.Now();
    testing_support::TraceCapture traces;
    FakeSntpServer server(SntpScript::Normal(+2.5), 123);
    const Outcome outcome = Run();
    EXPECT_EQ(clock_.Now(), before);
    EXPECT_EQ(outcome.syncedTimeText, "");
    EXPECT_EQ(traces.Lines(), (std::vector<std::string>{
                                  "The system did not authorize this user to set the clock "
                                  "(org.freedesktop.DBus.Error.AccessDenied)\n",
                                  "Failed in call to set the system time\n"}));
    EXPECT_EQ(service.Requests().size(), 6u) << "nothing written back after a failure";
  }
  EXPECT_TRUE(clock_.SetCalls().empty()) << "the process never tried the clock itself";
}

// The one test that waits the full five seconds of a silent server.
TEST_F(SyncCommand, SilentServerTimesOutAndLeavesTheClockAlone) {
  FakeSntpServer server(SntpScript::Silent(), 123);
  const auto begun = std::chrono::steady_clock::now();
  const Outcome outcome = Run();
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 4900ms);
  EXPECT_EQ(outcome.offsetText, "");
  EXPECT_TRUE(clock_.SetCalls().empty());
  EXPECT_EQ(clock_.Now(), kStart);
}

}  // namespace

// The contract tables against the simulators of tests/support: the simulated
// clock, capability state, sockets and time service are installed for the whole
// run, so no row reaches the real clock, the real rights, the system bus or the
// network. Without the right, a row meets a time service that refuses this
// user, as timedated does one whom polkit does not authorize.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "contract.h"
#include "layer/capabilities.h"
#include "layer/clock.h"
#include "layer/sockets.h"
#include "layer/time_service.h"
#include "simulated_capabilities.h"
#include "simulated_clock.h"
#include "simulated_sockets.h"
#include "simulated_time_service.h"

namespace {

using namespace std::chrono_literals;

class SimulatorEnvironment final : public contract::Environment {
 public:
  const char* Name() const override { return "simulator"; }

  contract::Outcome WithClockRight(contract::Right right, const std::function<contract::Outcome()>& row) override {
    // Held: permitted, not effective, as for the installed program.
    capabilities_.SetPermitted(false);
    capabilities_.SetPermitted(right == contract::Right::kHeld);
    const contract::Outcome outcome = row();
    capabilities_.SetPermitted(true);
    return outcome;
  }

  unsigned short AnsweringPeer(int length) override {
    const auto port = static_cast<unsigned short>(40000 + length);
    sockets_.AddPeer(port, [length](const testing_support::SimulatedSockets::Datagram&) {
      testing_support::SimulatedSockets::Datagram reply(static_cast<std::size_t>(length));
      for (int i = 0; i < length; ++i) reply[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 1);
      return std::vector<testing_support::SimulatedSockets::Datagram>{reply};
    });
    return port;
  }

  unsigned short RefusedPort() override { return 9; }

  // The simulated wait runs `act` when it finds nothing ready, on a thread of
  // its own, as another thread of the program would act while the wait blocks.
  contract::Outcome WhileWaiting(const std::function<contract::Outcome()>& wait,
                                 const std::function<void()>& act) override {
    sockets_.DuringNextWait([&act] { std::thread(act).join(); });
    return wait();
  }

 private:
  testing_support::SimulatedClock clock_{layer::WallTime(1'709'629'447s)};  // 2024-03-05 09:04:07 UTC
  testing_support::SimulatedCapabilities capabilities_{/*permitted=*/true, /*effective=*/false};
  testing_support::SimulatedSockets sockets_{&clock_};
  testing_support::SimulatedTimeService timeService_{clock_, testing_support::SimulatedTimeService::Authority::kRefuses};
  layer::ScopedClock installedClock_{clock_};
  layer::ScopedCapabilities installedCapabilities_{capabilities_};
  layer::ScopedSockets installedSockets_{sockets_};
  layer::ScopedTimeService installedTimeService_{timeService_};
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  SimulatorEnvironment environment;
  contract::SetEnvironment(&environment);
  return RUN_ALL_TESTS();
}

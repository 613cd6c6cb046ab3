// One synchronisation as the synchronise command makes it (QueryServer to a
// loopback server, then SetSystemClock of the corrected time), timed for a
// number of rounds on the real layer: the Linux clock, capabilities and time
// service. bench/sync_paths.sh runs it inside the tests' clock guard with a
// system bus of its own, once as root (the direct path) and once as a member
// of the group velmora (through systemd-timedated and polkit).
//
//   sync_paths ROUNDS PORT
// Prints one line: "rounds N failed F sync median MS p90 MS set median MS p90 MS",
// the set being SetSystemClock alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Sntp.h"
#include "win/winsock.h"

namespace {

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sync_paths ROUNDS PORT\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const int port = std::atoi(argv[2]);
  WSADATA data;
  if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return 2;
  std::vector<double> syncs, sets;
  int failed = 0;
  for (int i = 0; i < rounds; ++i) {
    using Clock = std::chrono::steady_clock;
    CTimeServerClient client;
    SntpReply reply;
    const auto begun = Clock::now();
    if (!client.QueryServer("127.0.0.1", reply, port)) {
      ++failed;
      continue;
    }
    const auto queried = Clock::now();
    const BOOL set = client.SetSystemClock(CNtpTimestamp::Now() + reply.localClockOffset);
    const auto ended = Clock::now();
    if (!set) {
      ++failed;
      continue;
    }
    syncs.push_back(std::chrono::duration<double, std::milli>(ended - begun).count());
    sets.push_back(std::chrono::duration<double, std::milli>(ended - queried).count());
  }
  WSACleanup();
  std::printf("rounds %d failed %d sync median %.3f p90 %.3f set median %.3f p90 %.3f\n", rounds, failed,
              Percentile(syncs, 0.5), Percentile(syncs, 0.9), Percentile(sets, 0.5), Percentile(sets, 0.9));
  return failed == 0 ? 0 : 1;
}

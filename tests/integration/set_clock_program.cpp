// A small program for the whole-binary check: it sets the clock one hour ahead
// with CTimeServerClient::SetSystemClock, as the synchronise command would, and
// says on standard output what it saw. Run it only through sandbox.sh.
//
//   set_clock_program permitted   the right permitted but not effective, as
//                                 `setcap cap_sys_time+p` leaves it
//   set_clock_program none        the right taken away altogether
//
// Exit status: 0 when the clock was set and the right is not effective
// afterwards, 1 when SetSystemClock failed, 2 when the right was left raised or
// could not be set up.
#include <cstdio>
#include <cstring>

#include "Sntp.h"
#include "capstate.h"

int main(int argc, char** argv) {
  const bool permitted = argc > 1 && std::strcmp(argv[1], "permitted") == 0;
  if (!testing_support::LowerClockRight(/*fromPermitted=*/!permitted)) {
    std::printf("cannot lower the clock right\n");
    return 2;
  }
  CTimeServerClient client;
  const CNtpTimestamp target = CNtpTimestamp::Now() + 3600.0;
  const BOOL set = client.SetSystemClock(target);
  const DWORD error = GetLastError();
  const auto after = testing_support::ReadClockRightSets();
  std::printf("SetSystemClock %d, last error %u, right effective after: %d\n", set, error,
              after.effective);
  if (!after.read || after.effective) return 2;
  return set ? 0 : 1;
}

/*
 * Reads the calling thread's capability masks as text from procfs and changes them with the raw
 * capget and capset calls, so a lowering made here shows in the next reading. The namespace probe
 * stands apart: it checks a kernel limit first, then runs a real command.
 */
#include "capstate.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace testing_support {
namespace {

constexpr std::uint64_t kClockBit = std::uint64_t{1} << CAP_SYS_TIME;

}  // namespace

ClockRightSets ReadClockRightSets() {
  ClockRightSets sets;
  std::ifstream status("/proc/thread-self/status");
  std::string line;
  bool sawPermitted = false;
  bool sawEffective = false;
  while (std::getline(status, line)) {
    const bool permitted = line.rfind("CapPrm:", 0) == 0;
    const bool effective = line.rfind("CapEff:", 0) == 0;
    if (!permitted && !effective) continue;
    // The seven characters skipped are the label; stoull passes over the tab and reads hex.
    // CAP_SYS_TIME is 25, so kClockBit is 0x2000000.
    const std::uint64_t bits = std::stoull(line.substr(7), nullptr, 16);
    (permitted ? sets.permitted : sets.effective) = (bits & kClockBit) != 0;
    (permitted ? sawPermitted : sawEffective) = true;
  }
  sets.read = sawPermitted && sawEffective;
  return sets;
}

bool LowerClockRight(bool fromPermitted) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const std::uint32_t bit = std::uint32_t{1} << (CAP_SYS_TIME % 32);
  // Capability 25 is bit 25 of element 0. Effective is cleared in both cases, since the kernel
  // refuses an effective bit that permitted lacks.
  data[CAP_SYS_TIME / 32].effective &= ~bit;
  if (fromPermitted) data[CAP_SYS_TIME / 32].permitted &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

bool UserNamespacesAvailable() {
  std::ifstream limit("/proc/sys/user/max_user_namespaces");
  long count = 0;
  if (!(limit >> count) || count <= 0) return false;
  // Namespaces can still be refused (a container's filter, a policy): try one.
  return std::system("unshare --user --map-root-user true >/dev/null 2>&1") == 0;
}

}  // namespace testing_support

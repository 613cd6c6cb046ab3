// The Linux capability state, through libcap: the calling thread's sets, and
// the lowering of the clock right at start. The only host calls of this area.
#include <sys/auxv.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "layer/capabilities.h"
#include "layer/start.h"

namespace layer {
namespace {

bool Held(cap_t caps, cap_value_t right, cap_flag_t set) {
  cap_flag_value_t value = CAP_CLEAR;
  return cap_get_flag(caps, right, set, &value) == 0 && value == CAP_SET;
}

class LibcapCapabilities final : public Capabilities {
 public:
  bool KnowsClockRight() override { return CAP_IS_SUPPORTED(CAP_SYS_TIME); }

  int Read(ClockRight* right) override {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return errno;
    cap_flag_value_t permitted = CAP_CLEAR;
    cap_flag_value_t effective = CAP_CLEAR;
    int result = 0;
    if (cap_get_flag(caps, CAP_SYS_TIME, CAP_PERMITTED, &permitted) != 0 ||
        cap_get_flag(caps, CAP_SYS_TIME, CAP_EFFECTIVE, &effective) != 0) {
      result = errno;
    }
    cap_free(caps);
    right->permitted = permitted == CAP_SET;
    right->effective = effective == CAP_SET;
    return result;
  }

  int SetClockRightEffective(bool raised) override {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return errno;
    const cap_value_t right[] = {CAP_SYS_TIME};
    int result = 0;
    if (cap_set_flag(caps, CAP_EFFECTIVE, 1, right, raised ? CAP_SET : CAP_CLEAR) != 0 ||
        cap_set_proc(caps) != 0) {
      result = errno;
    }
    cap_free(caps);
    return result;
  }
};

}  // namespace

Capabilities& LinuxCapabilities() {
  static LibcapCapabilities capabilities;
  return capabilities;
}

// The clock right at start: whatever the launch, only the permitted set keeps it.
//
// Launched as root, a process holds every capability effective; launched with
// an ambient right (capsh --addamb=cap_sys_time, or a service manager's
// AmbientCapabilities=), it holds the right effective and ambient, and every
// program it starts gets it again. (A right from the program file is gone by
// now: DropFileRightAtStart.) Both end up here permitted only: not effective,
// not inheritable, not ambient.
bool LowerClockRightAtStart() {
  if (!CAP_IS_SUPPORTED(CAP_SYS_TIME)) return true;
  // The ambient set goes whole: the program starts other programs only through
  // the toolkit (the session bus's launcher), and none of them needs a right of
  // ours. Fails with EINVAL on kernels that have no ambient set.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);

  cap_t caps = cap_get_proc();
  if (caps == nullptr) return true;  // no capability state to read: nothing held
  const cap_value_t right[] = {CAP_SYS_TIME};
  cap_set_flag(caps, CAP_EFFECTIVE, 1, right, CAP_CLEAR);
  cap_set_flag(caps, CAP_INHERITABLE, 1, right, CAP_CLEAR);
  cap_set_proc(caps);
  // A child run as root gets the whole bounding set on exec, whatever our other
  // sets say; only the bounding set keeps the right from it. Dropping it there
  // needs CAP_SETPCAP, which only such a launch has; our permitted set stays.
  if (Held(caps, CAP_SETPCAP, CAP_EFFECTIVE)) cap_drop_bound(CAP_SYS_TIME);
  cap_free(caps);

  caps = cap_get_proc();
  if (caps == nullptr) return false;
  const bool lowered = !Held(caps, CAP_SYS_TIME, CAP_EFFECTIVE) && !Held(caps, CAP_SYS_TIME, CAP_INHERITABLE);
  cap_free(caps);
  const int ambient = prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, CAP_SYS_TIME, 0, 0);
  return lowered && ambient != 1;
}

// The kernel's capability sets as capget and capset take them (version 3: two
// words of bits per set), declared here because the drop below runs before
// libcap is initialised and calls the kernel itself.
namespace {

constexpr std::uint32_t kCapabilityVersion3 = 0x20080522;
struct CapabilityHeader {
  std::uint32_t version;
  int pid;
};
struct CapabilityWords {
  std::uint32_t effective;
  std::uint32_t permitted;
  std::uint32_t inheritable;
};

constexpr char kSetIdLine[] =
    "velmora: this program does not run set-user-ID or set-group-ID (its effective user or group is not the one that "
    "started it); not starting\n";

constexpr char kDroppedLine[] =
    "velmora: this program does not use a right from a file (a file capability) and has dropped it; it sets the "
    "clock through the system's authorization instead (systemd-timedated, polkit)\n";

}  // namespace

// Runs from the program's .preinit_array: before any library's initialisation,
// with the sanitizers' runtime perhaps not ready, so nothing here is
// instrumented and only the kernel is called.
__attribute__((no_sanitize("address", "undefined"))) void DropFileRightAtStart(int, char**, char**) {
  // A set-user-ID or set-group-ID start (the file's mode, or a wrapper that
  // changed only the effective ids): the libraries about to start read the
  // user's environment (fontconfig its FONTCONFIG_FILE and caches, GTK and GIO
  // their modules) with another account's rights. The program does not run so.
  if (syscall(SYS_geteuid) != syscall(SYS_getuid) || syscall(SYS_getegid) != syscall(SYS_getgid)) {
    syscall(SYS_write, 2, kSetIdLine, sizeof kSetIdLine - 1);
    syscall(SYS_exit_group, 1);
  }
  // AT_SECURE without a change of user: the start gave rights the user may not
  // have, from the file. Root holds them anyway; an ambient launch does not
  // set AT_SECURE.
  if (getauxval(AT_SECURE) == 0 || getuid() == 0) return;
  CapabilityHeader header{kCapabilityVersion3, 0};
  CapabilityWords sets[2] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return;  // no capabilities: nothing held
  if ((sets[0].permitted | sets[1].permitted) == 0) return;

  // The kernel keeps no ambient right that is not permitted; cleared all the
  // same, so that nothing rests on that rule.
  syscall(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  header = {kCapabilityVersion3, 0};
  const CapabilityWords none[2] = {};
  if (syscall(SYS_capset, &header, none) != 0) {
    // Lowering never needs a right, so this does not happen; if it did, the
    // program would run with a right the user does not hold: it does not run.
    static constexpr char kFailed[] = "velmora: cannot drop the right that came from the file; not starting\n";
    syscall(SYS_write, 2, kFailed, sizeof kFailed - 1);
    syscall(SYS_exit_group, 1);
  }
  syscall(SYS_write, 2, kDroppedLine, sizeof kDroppedLine - 1);
}

}  // namespace layer

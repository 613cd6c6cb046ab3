// The Linux capability state, through libcap: the calling thread's sets.
#include <sys/capability.h>

#include <cerrno>

#include "layer/capabilities.h"

namespace layer {
namespace {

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

}  // namespace layer

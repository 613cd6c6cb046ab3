// The system's time service on the platform's side: which service is in use,
// and its answers in the platform's terms.
//
// Every refusal is ERROR_PRIVILEGE_NOT_HELD (1314), as the platform reports a
// process without the privilege, and the caller's own trace follows; the layer
// adds one line first that says why, in plain words, with the service's error
// name. The lines, by answer:
//   AccessDenied (refused, a dismissed prompt, a rule that says no):
//     "The system did not authorize this user to set the clock (NAME)"
//   InteractiveAuthorizationRequired (nobody in the session to ask):
//     "The system asks for authorization to set the clock, and nothing in this
//      session can ask the user for it (NAME)"
//   org.freedesktop.timedate1.AutomaticTimeSyncEnabled:
//     "The machine's own time service keeps the clock, so the system takes no
//      manual step (NAME); `timedatectl set-ntp false` hands the clock to Velmora"
//   no system bus, no timedated on it, no polkit for timedated to ask
//   (NoServer, ServiceUnknown, NameHasNoOwner, Spawn.*,
//   Unknown{Method,Object,Interface}):
//     "No system bus, systemd-timedated or polkit to ask for the clock (NAME:
//      TEXT); on such a system only root, or a launch that holds the right
//      CAP_SYS_TIME, sets the clock"
//   NoReply, Timeout (no answer in time: timedated's own wait for polkit, about
//   25 s, or the layer's for timedated, LinuxTimeService):
//     "No answer in time from systemd-timedated or the system's authorization
//      (NAME: TEXT); timedated waits about 25 s for an authorization"
//     as ERROR_TIMEOUT (1460)
// and two that are not refusals: InvalidArgs, a step the service cannot take,
// is ERROR_INVALID_PARAMETER (87) with "systemd-timedated cannot take the step
// (NAME: TEXT)"; any other answer is ERROR_GEN_FAILURE (31) with
// "systemd-timedated did not set the clock (NAME: TEXT)". Each line ends with a
// line break. NAME and TEXT come from whoever answers on the bus, so each is cut
// to a bounded length and its control characters are written visibly (\xNN), so
// that nothing it holds can drive the terminal that shows standard error.
#include "time_service.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "installed.h"
#include "layer/capabilities.h"
#include "layer/time_service.h"
#include "win/trace.h"

namespace layer {
namespace {

constinit Installed<TimeService, LinuxTimeService> g_service;
AuthorizationPrompt g_prompt = AuthorizationPrompt::kSession;

enum class Answer { kRefused, kNoAgent, kTimeSyncActive, kUnavailable, kNoAnswer, kInvalid, kOther };

struct Known {
  const char* name;  // a name ending in '.' stands for every name it begins
  Answer answer;
};
constexpr Known kKnown[] = {
    {"org.freedesktop.DBus.Error.AccessDenied", Answer::kRefused},
    {"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", Answer::kNoAgent},
    {"org.freedesktop.timedate1.AutomaticTimeSyncEnabled", Answer::kTimeSyncActive},
    {"org.freedesktop.DBus.Error.NoServer", Answer::kUnavailable},
    {"org.freedesktop.DBus.Error.ServiceUnknown", Answer::kUnavailable},
    {"org.freedesktop.DBus.Error.NameHasNoOwner", Answer::kUnavailable},
    {"org.freedesktop.DBus.Error.Spawn.", Answer::kUnavailable},
    {"org.freedesktop.DBus.Error.UnknownMethod", Answer::kUnavailable},
    {"org.freedesktop.DBus.Error.UnknownObject", Answer::kUnavailable},
    {"org.freedesktop.DBus.Error.UnknownInterface", Answer::kUnavailable},
    {"org.freedesktop.DBus.Error.NoReply", Answer::kNoAnswer},
    {"org.freedesktop.DBus.Error.Timeout", Answer::kNoAnswer},
    {"org.freedesktop.DBus.Error.TimedOut", Answer::kNoAnswer},
    {"org.freedesktop.DBus.Error.InvalidArgs", Answer::kInvalid},
};

// The most of a name or a text from the bus that a line shows: a D-Bus name is
// at most 255 bytes; a text can be anything up to the bus's message limit.
constexpr std::size_t kNameShown = 255;
constexpr std::size_t kTextShown = 400;

// `text` as a line may show it: at most `limit` bytes of it, cut before a
// character's continuation bytes rather than inside them and then marked as
// cut, with every control character (C0, DEL, and C1 as UTF-8 writes it) as
// \xNN, so that no sequence in it reaches the terminal (a title, a clear screen,
// colours, a carriage return that hides what came before).
std::string Shown(const std::string& text, std::size_t limit) {
  std::string shown;
  std::size_t i = 0;
  const auto hex = [&shown](unsigned value) {
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02x", value);
    shown += code;
  };
  for (; i < text.size() && i < limit; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if (byte < 0x20 || byte == 0x7f) {
      hex(byte);
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      hex(next);  // U+0080 to U+009F, the C1 controls
      ++i;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  if (i < text.size()) {
    // Not inside a character: drop the continuation bytes of a cut one.
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xc0) == 0x80) shown.pop_back();
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xc0) shown.pop_back();
    shown += "... (" + std::to_string(text.size()) + " bytes in all)";
  }
  return shown;
}

Answer Classify(const std::string& name) {
  for (const Known& known : kKnown) {
    const std::size_t length = std::strlen(known.name);
    const bool family = known.name[length - 1] == '.';
    if (family ? name.compare(0, length, known.name) == 0 : name == known.name) return known.answer;
  }
  return Answer::kOther;
}

// One line that says why, and the platform's number for it.
DWORD Explain(const ServiceReply& reply) {
  const std::string shownName = Shown(reply.error, kNameShown);
  const std::string shownText = Shown(reply.message, kTextShown);
  const char* name = shownName.c_str();
  const char* text = shownText.c_str();
  switch (Classify(reply.error)) {
    case Answer::kRefused:
      TRACE("The system did not authorize this user to set the clock (%s)\n", name);
      return ERROR_PRIVILEGE_NOT_HELD;
    case Answer::kNoAgent:
      TRACE("The system asks for authorization to set the clock, and nothing in this session can ask the user for "
            "it (%s)\n",
            name);
      return ERROR_PRIVILEGE_NOT_HELD;
    case Answer::kTimeSyncActive:
      TRACE("The machine's own time service keeps the clock, so the system takes no manual step (%s); "
            "`timedatectl set-ntp false` hands the clock to Velmora\n",
            name);
      return ERROR_PRIVILEGE_NOT_HELD;
    case Answer::kUnavailable:
      TRACE("No system bus, systemd-timedated or polkit to ask for the clock (%s: %s); on such a system only "
            "root, or a launch that holds the right CAP_SYS_TIME, sets the clock\n",
            name, text);
      return ERROR_PRIVILEGE_NOT_HELD;
    case Answer::kNoAnswer:
      TRACE("No answer in time from systemd-timedated or the system's authorization (%s: %s); timedated waits "
            "about 25 s for an authorization\n",
            name, text);
      return ERROR_TIMEOUT;
    case Answer::kInvalid:
      TRACE("systemd-timedated cannot take the step (%s: %s)\n", name, text);
      return ERROR_INVALID_PARAMETER;
    case Answer::kOther:
      break;
  }
  TRACE("systemd-timedated did not set the clock (%s: %s)\n", name, text);
  return ERROR_GEN_FAILURE;
}

}  // namespace

TimeService& CurrentTimeService() { return g_service.Current(); }

void SetAuthorizationPrompt(AuthorizationPrompt prompt) { g_prompt = prompt; }

AuthorizationPrompt CurrentAuthorizationPrompt() { return g_prompt; }

TimeService* InstallTimeService(TimeService* service) { return g_service.Install(service); }

bool SetsThroughTimeService() {
  ClockRight right;
  // A state that cannot be read is no state at all (a system without
  // capabilities): the clock is set directly, as root sets it there.
  if (CurrentCapabilities().Read(&right) != 0 || right.permitted) return false;
  return &CurrentTimeService() != &LinuxTimeService() || &CurrentClock() == &LinuxClock();
}

BOOL SetThroughTimeService(WallTime t, MonoTime* asked) {
  // The step from now, to the microsecond the service counts in. The service
  // adds it to the clock as the clock reads when it applies the step, after the
  // authorization, so the clock lands on target unless something else stepped
  // it meanwhile; the setter reads the clock back to see.
  *asked = CurrentClock().Monotonic();
  const auto step = std::chrono::round<std::chrono::microseconds>(t - CurrentClock().Now());
  const ServiceReply reply = CurrentTimeService().Step(step);
  if (reply.error.empty()) return TRUE;
  SetLastError(Explain(reply));
  return FALSE;
}

}  // namespace layer

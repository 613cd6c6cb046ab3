// The calls waiting for the main window, in the order they came: pure logic, no
// bus and no window here, so that every rule is tested call by call.
//
//   - Bounds. Every call holds memory until it is answered, and a caller can
//     send calls far faster than a window serves them. So a caller may have at
//     most kMaxWaitingPerCaller calls waiting, and all callers together
//     kMaxWaiting; a call over either bound is refused at once (kErrorBusy) and
//     changes nothing (CallBounds, which the bus's reading thread asks). The
//     bus daemon bounds each connection's pending replies in the same way.
//   - Coalescing. A click on a button while a click on the same button is
//     waiting (with only reads behind it) or has just run (it came in while that
//     one ran) is that click: its caller gets that click's reply, and the
//     button's handler runs once for all of them.
//   - Callers. Nothing runs for a caller before the bus has said who it is, nor
//     for one that has left; one of another user is refused (Host::Judge).
//   - Turns. A turn serves the front requests until a click has run, or the
//     turn's budget of requests or time is spent, so that the window's own
//     events (input, its clock's timer, painting) come between the turns of a
//     flood.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace afx::bus {

inline constexpr char kErrorBusy[] = "org.tarvesk.Velmora.Error.Busy";
// The calls one caller (one connection) may have waiting for the window, and
// all callers together. Far above what a driving program has out at once (it
// waits for each reply), far below what would cost the window memory or time.
inline constexpr std::size_t kMaxWaitingPerCaller = 64;
inline constexpr std::size_t kMaxWaiting = 512;

// One call, as much of it as its reply needs: who sent it (a unique name) and
// the message's serial; and whether the caller asked for no reply.
struct Call {
  std::string sender;
  std::uint32_t serial = 0;
  bool noReply = false;
};

// One thing to do to the window. A click holds every call it stands for.
struct Request {
  enum class Kind { kSetText, kGetText, kClick };
  Kind kind = Kind::kGetText;
  int id = 0;
  std::string text;  // kSetText
  std::vector<Call> calls;
};

// The counts of calls waiting, per caller and in all, checked as each call
// comes in. Safe to use from any thread: the bus's reading thread admits calls,
// the window's thread releases them once answered.
class CallBounds {
 public:
  CallBounds(std::size_t perCaller, std::size_t total) : perCaller_(perCaller), total_(total) {}
  enum class Admission { kAdmitted, kCallerFull, kAllFull };
  // Counts the call in, unless it is over a bound.
  Admission Admit(const std::string& sender);
  // A call of the sender has been answered (or dropped).
  void Release(const std::string& sender);
  std::size_t Waiting() const;
  std::size_t WaitingOf(const std::string& sender) const;
  std::size_t PerCaller() const { return perCaller_; }
  std::size_t Total() const { return total_; }
  // The refusal's message for an admission over a bound.
  std::string Refusal(Admission admission) const;

 private:
  const std::size_t perCaller_;
  const std::size_t total_;
  mutable std::mutex lock_;
  std::unordered_map<std::string, std::size_t> waiting_;
  std::size_t all_ = 0;
};

class RequestQueue {
 public:
  // What the bus says of a caller.
  struct Judgement {
    enum class Verdict {
      kAllowed,    // the window's own user
      kAsking,     // the bus has been asked who it is; its answer brings a turn
      kLeft,       // it has left the bus
      kRefused,    // another user: message says so
      kNoAnswer,   // the bus gave no answer: its calls now are refused, and its
                   // next call asks again (Host::AskAgain)
    };
    Verdict verdict = Verdict::kAsking;
    std::string message;  // kRefused
  };

  // The side that knows the bus and the window.
  class Host {
   public:
    virtual ~Host() = default;
    // Asks the bus who the sender is when nobody has yet.
    virtual Judgement Judge(const std::string& sender) = 0;
    virtual void AskAgain(const std::string& sender) = 0;
    // Answers a call: with success (and text, when given), or an error. Each
    // call is answered exactly once.
    virtual void Answer(const Call& call, const std::string* text) = 0;
    virtual void Refuse(const Call& call, const char* error, const std::string& message) = 0;
    // Does the request to the window and answers all its calls; true when it
    // clicked a button (its handler ran).
    virtual bool Serve(Request& request) = 0;
  };

  // How much a turn may do: at most this many requests, and none begun after
  // the deadline.
  struct Budget {
    std::size_t requests = 16;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  };

  explicit RequestQueue(Host& host) : host_(host) {}

  // Takes in one call (request.calls holds it): queued at the back, joined to
  // the waiting click it is, or answered at once as the click that just ran.
  enum class Taken { kQueued, kJoined, kAnsweredAsTheClickThatRan };
  Taken Add(Request request);

  // One turn; true when there is more to do (another turn is due).
  bool Turn(const Budget& budget);

  // Refuses every waiting call with that error (the window has closed).
  void DropAll(const char* error, const std::string& message);

  bool Empty() const { return queue_.empty(); }
  std::size_t Requests() const { return queue_.size(); }
  std::size_t Calls() const;
  // Whether a call of the sender is waiting.
  bool Holds(const std::string& sender) const;

 private:
  Request* WaitingClick(int id);
  bool OnlyReadsWaiting() const;

  Host& host_;
  std::deque<Request> queue_;
  // The button whose click has just run, until the calls that came in while it
  // ran have been taken in (they are that click too); 0 for none.
  int justClicked_ = 0;
};

}  // namespace afx::bus

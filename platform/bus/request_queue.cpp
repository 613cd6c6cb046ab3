// The calls waiting for the main window (see request_queue.h).
#include "request_queue.h"

#include <utility>

namespace afx::bus {

CallBounds::Admission CallBounds::Admit(const std::string& sender) {
  std::lock_guard<std::mutex> hold(lock_);
  if (all_ >= total_) return Admission::kAllFull;
  std::size_t& mine = waiting_[sender];
  if (mine >= perCaller_) return Admission::kCallerFull;
  ++mine;
  ++all_;
  return Admission::kAdmitted;
}

void CallBounds::Release(const std::string& sender) {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = waiting_.find(sender);
  if (found == waiting_.end()) return;
  if (--found->second == 0) waiting_.erase(found);
  --all_;
}

std::size_t CallBounds::Waiting() const {
  std::lock_guard<std::mutex> hold(lock_);
  return all_;
}

std::size_t CallBounds::WaitingOf(const std::string& sender) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = waiting_.find(sender);
  return found != waiting_.end() ? found->second : 0;
}

std::string CallBounds::Refusal(Admission admission) const {
  if (admission == Admission::kCallerFull) {
    return "this caller has " + std::to_string(perCaller_) +
           " calls waiting for the window, the most it takes from one caller; call again once they are answered";
  }
  return "the window has " + std::to_string(total_) +
         " calls waiting, the most it takes; call again once they are answered";
}

std::size_t RequestQueue::Calls() const {
  std::size_t calls = 0;
  for (const Request& request : queue_) calls += request.calls.size();
  return calls;
}

bool RequestQueue::Holds(const std::string& sender) const {
  for (const Request& request : queue_) {
    for (const Call& call : request.calls) {
      if (call.sender == sender) return true;
    }
  }
  return false;
}

// The click on the same button that a click joins, when there is one waiting
// with only reads behind it (a text set or another click after it could be what
// this click depends on).
Request* RequestQueue::WaitingClick(int id) {
  for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
    if (it->kind == Request::Kind::kGetText) continue;
    return it->kind == Request::Kind::kClick && it->id == id ? &*it : nullptr;
  }
  return nullptr;
}

bool RequestQueue::OnlyReadsWaiting() const {
  for (const Request& request : queue_) {
    if (request.kind != Request::Kind::kGetText) return false;
  }
  return true;
}

RequestQueue::Taken RequestQueue::Add(Request request) {
  if (request.kind == Request::Kind::kClick && request.calls.size() == 1) {
    const Call& call = request.calls.front();
    const bool approved = host_.Judge(call.sender).verdict == Judgement::Verdict::kAllowed;
    if (justClicked_ == request.id && approved && OnlyReadsWaiting()) {
      // It came in while the click on that button ran: that click was this one.
      host_.Answer(call, nullptr);
      return Taken::kAnsweredAsTheClickThatRan;
    }
    if (Request* waiting = WaitingClick(request.id)) {
      // A caller not yet approved joins only a click of its own, so that a
      // refusal of it can never take another caller's click away. The calls of
      // one caller are together at the back, so looking from the back is short.
      bool sameCaller = false;
      if (!approved) {
        for (auto it = waiting->calls.rbegin(); it != waiting->calls.rend() && !sameCaller; ++it) {
          sameCaller = it->sender == call.sender;
        }
      }
      if (approved || sameCaller) {
        waiting->calls.push_back(call);
        return Taken::kJoined;
      }
    }
  }
  queue_.push_back(std::move(request));
  return Taken::kQueued;
}

bool RequestQueue::Turn(const Budget& budget) {
  justClicked_ = 0;
  std::size_t served = 0;
  while (!queue_.empty()) {
    if (served >= budget.requests || std::chrono::steady_clock::now() >= budget.deadline) return true;
    Request& front = queue_.front();
    std::vector<Call> kept;
    std::vector<std::string> unanswered;
    bool waiting = false;
    for (const Call& call : front.calls) {
      const Judgement judgement = host_.Judge(call.sender);
      switch (judgement.verdict) {
        case Judgement::Verdict::kLeft:
          // Nothing is run for a caller that has gone; nobody receives this.
          host_.Refuse(call, "org.freedesktop.DBus.Error.Failed", "the caller has left the bus");
          break;
        case Judgement::Verdict::kNoAnswer:
          host_.Refuse(call, "org.freedesktop.DBus.Error.AccessDenied",
                       "the bus did not say which user the caller runs as");
          unanswered.push_back(call.sender);
          break;
        case Judgement::Verdict::kRefused:
          host_.Refuse(call, "org.freedesktop.DBus.Error.AccessDenied", judgement.message);
          break;
        case Judgement::Verdict::kAsking:
          waiting = true;
          kept.push_back(call);
          break;
        case Judgement::Verdict::kAllowed:
          kept.push_back(call);
          break;
      }
    }
    front.calls = std::move(kept);
    for (const std::string& sender : unanswered) host_.AskAgain(sender);
    if (waiting) return false;  // the bus's answer brings the next turn
    if (front.calls.empty()) {
      queue_.pop_front();
      continue;
    }
    Request request = std::move(front);
    queue_.pop_front();
    ++served;
    // Serving may run a nested loop (a message box) that takes turns of its own.
    // After a click, the calls that came in while it ran are taken in before the
    // next turn; a click on the same button among them was this click.
    if (host_.Serve(request)) {
      justClicked_ = request.id;
      return true;
    }
  }
  return false;
}

void RequestQueue::DropAll(const char* error, const std::string& message) {
  justClicked_ = 0;
  std::deque<Request> dropped;
  dropped.swap(queue_);
  for (const Request& request : dropped) {
    for (const Call& call : request.calls) host_.Refuse(call, error, message);
  }
}

}  // namespace afx::bus

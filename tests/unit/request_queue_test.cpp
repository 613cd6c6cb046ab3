// The calls waiting for the main window, call by call, without a bus or a window:
// the bounds, the order, the coalescing of clicks, the callers' verdicts and the
// turns' budget. A host of the test records every answer and every request served.
#include "request_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using afx::bus::Call;
using afx::bus::CallBounds;
using afx::bus::Request;
using afx::bus::RequestQueue;
using Verdict = RequestQueue::Judgement::Verdict;

class Host : public RequestQueue::Host {
 public:
  RequestQueue::Judgement Judge(const std::string& sender) override {
    auto found = verdicts.find(sender);
    return found != verdicts.end() ? found->second : RequestQueue::Judgement{Verdict::kAllowed, {}};
  }
  void AskAgain(const std::string& sender) override { askedAgain.push_back(sender); }
  void Answer(const Call& call, const std::string* text) override {
    answers.push_back(call.sender + "#" + std::to_string(call.serial) + (text != nullptr ? " " + *text : " ok"));
  }
  void Refuse(const Call& call, const char* error, const std::string& message) override {
    answers.push_back(call.sender + "#" + std::to_string(call.serial) + " " + error + ": " + message);
  }
  bool Serve(Request& request) override {
    const char* kinds[] = {"set", "get", "click"};
    served.push_back(std::string(kinds[static_cast<int>(request.kind)]) + " " + std::to_string(request.id) + " x" +
                     std::to_string(request.calls.size()));
    for (const Call& call : request.calls) Answer(call, nullptr);
    return request.kind == Request::Kind::kClick;
  }

  std::map<std::string, RequestQueue::Judgement> verdicts;  // the rest are allowed
  std::vector<std::string> answers;
  std::vector<std::string> served;
  std::vector<std::string> askedAgain;
};

Request Make(char kind, int id, const std::string& sender, std::uint32_t serial) {
  Request request;
  request.kind = kind == 'c' ? Request::Kind::kClick : kind == 's' ? Request::Kind::kSetText : Request::Kind::kGetText;
  request.id = id;
  request.calls.push_back(Call{sender, serial, false});
  return request;
}

RequestQueue::Budget Unbounded() {
  RequestQueue::Budget budget;
  budget.requests = 1000;
  return budget;
}

// Runs turns until the queue has nothing more to do.
void Drain(RequestQueue& queue) {
  for (int i = 0; i < 100 && queue.Turn(Unbounded()); ++i) {
  }
}

TEST(CallBounds, PerCallerAndInAllWithTheRefusalNamingTheBound) {
  CallBounds bounds(/*perCaller=*/2, /*total=*/3);
  using A = CallBounds::Admission;
  const struct {
    bool admit;  // else release
    const char* sender;
    A want;
  } steps[] = {
      {true, ":1.1", A::kAdmitted},  {true, ":1.1", A::kAdmitted}, {true, ":1.1", A::kCallerFull},
      {true, ":1.2", A::kAdmitted},  {true, ":1.3", A::kAllFull},  {false, ":1.1", A::kAdmitted},
      {true, ":1.3", A::kAdmitted},  {true, ":1.1", A::kAllFull},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    if (s.admit) {
      EXPECT_EQ(bounds.Admit(s.sender), s.want);
    } else {
      bounds.Release(s.sender);
    }
  }
  EXPECT_EQ(bounds.Waiting(), 3u);
  EXPECT_EQ(bounds.WaitingOf(":1.1"), 1u);
  bounds.Release(":1.9");  // never admitted: nothing changes
  EXPECT_EQ(bounds.Waiting(), 3u);
  EXPECT_NE(bounds.Refusal(A::kCallerFull).find("2 calls waiting"), std::string::npos);
  EXPECT_NE(bounds.Refusal(A::kAllFull).find("3 calls waiting"), std::string::npos);
}

// Calls taken in before the window serves any: which become one request, and how
// many times the button's handler runs.
TEST(RequestQueue, ClicksOnTheSameButtonWaitingWithOnlyReadsBehindThemAreOneClick) {
  const struct {
    const char* name;
    const char* calls;  // c: click 1000, g: read 1002, s: set 1009
    std::vector<std::string> served;
  } cases[] = {
      {"six at once", "cccccc", {"click 1000 x6"}},
      {"a read between", "cgc", {"click 1000 x2", "get 1002 x1"}},
      {"a text set between", "csc", {"click 1000 x1", "set 1009 x1", "click 1000 x1"}},
      {"a read first", "gcc", {"get 1002 x1", "click 1000 x2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    RequestQueue queue(host);
    std::uint32_t serial = 0;
    for (const char* k = c.calls; *k != '\0'; ++k) {
      queue.Add(Make(*k, *k == 'c' ? 1000 : *k == 'g' ? 1002 : 1009, ":1.1", ++serial));
    }
    Drain(queue);
    EXPECT_EQ(host.served, c.served);
    EXPECT_EQ(host.answers.size(), std::string(c.calls).size());  // every call answered once
    EXPECT_TRUE(queue.Empty());
  }
}

TEST(RequestQueue, AClickThatCameInWhileTheSameClickRanIsThatClick) {
  Host host;
  RequestQueue queue(host);
  queue.Add(Make('c', 1000, ":1.1", 1));
  EXPECT_TRUE(queue.Turn(Unbounded()));  // the click ran; another turn takes in what came meanwhile
  // Came in while it ran: answered at once, nothing more runs.
  EXPECT_EQ(queue.Add(Make('c', 1000, ":1.2", 2)), RequestQueue::Taken::kAnsweredAsTheClickThatRan);
  // Another button, or after a text set, is a click of its own.
  EXPECT_EQ(queue.Add(Make('c', 1006, ":1.2", 3)), RequestQueue::Taken::kQueued);
  Drain(queue);
  // Once the next turn has begun, a click on the same button is a new one.
  EXPECT_EQ(queue.Add(Make('c', 1000, ":1.1", 4)), RequestQueue::Taken::kQueued);
  Drain(queue);
  EXPECT_EQ(host.served, (std::vector<std::string>{"click 1000 x1", "click 1006 x1", "click 1000 x1"}));
  EXPECT_EQ(host.answers.size(), 4u);
}

TEST(RequestQueue, ACallerNotYetKnownJoinsOnlyAClickOfItsOwn) {
  Host host;
  host.verdicts[":1.9"] = {Verdict::kAsking, {}};
  RequestQueue queue(host);
  queue.Add(Make('c', 1000, ":1.1", 1));
  EXPECT_EQ(queue.Add(Make('c', 1000, ":1.9", 2)), RequestQueue::Taken::kQueued);
  EXPECT_EQ(queue.Add(Make('c', 1000, ":1.9", 3)), RequestQueue::Taken::kJoined);
  EXPECT_EQ(queue.Requests(), 2u);
  // The first is served; the stranger's waits for the bus's answer and holds the turn.
  EXPECT_TRUE(queue.Turn(Unbounded()));
  EXPECT_FALSE(queue.Turn(Unbounded()));
  EXPECT_EQ(host.served, (std::vector<std::string>{"click 1000 x1"}));
  EXPECT_EQ(queue.Calls(), 2u);
  EXPECT_TRUE(queue.Holds(":1.9"));
  // The answer comes: another user.
  host.verdicts[":1.9"] = {Verdict::kRefused, "only user 1000 may use this window's controls, not user 1001"};
  Drain(queue);
  EXPECT_EQ(host.served.size(), 1u);
  EXPECT_EQ(host.answers.back(),
            ":1.9#3 org.freedesktop.DBus.Error.AccessDenied: only user 1000 may use this window's controls, not "
            "user 1001");
}

TEST(RequestQueue, NothingRunsForACallerThatLeftOrThatTheBusDidNotName) {
  const struct {
    Verdict verdict;
    const char* answer;  // the refusal of each of its calls
    bool askedAgain;
  } cases[] = {
      {Verdict::kLeft, "org.freedesktop.DBus.Error.Failed: the caller has left the bus", false},
      {Verdict::kNoAnswer, "org.freedesktop.DBus.Error.AccessDenied: the bus did not say which user the caller runs as",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Host host;
    host.verdicts[":1.5"] = {c.verdict, {}};
    RequestQueue queue(host);
    queue.Add(Make('s', 1009, ":1.5", 1));
    queue.Add(Make('c', 1000, ":1.5", 2));
    queue.Add(Make('c', 1000, ":1.5", 3));
    queue.Add(Make('g', 1002, ":1.1", 4));
    Drain(queue);
    EXPECT_EQ(host.served, (std::vector<std::string>{"get 1002 x1"}));
    ASSERT_EQ(host.answers.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host.answers[i], ":1.5#" + std::to_string(i + 1) + " " + c.answer);
    EXPECT_EQ(!host.askedAgain.empty(), c.askedAgain);
  }
}

TEST(RequestQueue, ATurnEndsAfterAClickOrItsBudget) {
  Host host;
  RequestQueue queue(host);
  for (std::uint32_t i = 0; i < 40; ++i) queue.Add(Make('g', 1002, ":1.1", i));
  queue.Add(Make('c', 1000, ":1.1", 40));
  queue.Add(Make('g', 1002, ":1.1", 41));
  RequestQueue::Budget budget;
  budget.requests = 16;
  std::vector<std::size_t> perTurn;
  for (bool more = true; more;) {
    const std::size_t before = host.served.size();
    more = queue.Turn(budget);
    perTurn.push_back(host.served.size() - before);
  }
  // 16, 16, 8 reads and the click (which ends its turn), the last read, and a
  // last turn that finds nothing more.
  EXPECT_EQ(perTurn, (std::vector<std::size_t>{16, 16, 9, 1}));
  // A deadline already past: nothing is begun.
  queue.Add(Make('g', 1002, ":1.1", 42));
  budget.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_TRUE(queue.Turn(budget));
  EXPECT_EQ(queue.Calls(), 1u);
}

TEST(RequestQueue, DropAllRefusesEveryWaitingCallOnce) {
  Host host;
  RequestQueue queue(host);
  queue.Add(Make('c', 1000, ":1.1", 1));
  queue.Add(Make('c', 1000, ":1.2", 2));
  queue.Add(Make('s', 1009, ":1.1", 3));
  queue.DropAll("org.freedesktop.DBus.Error.UnknownObject", "the window has closed");
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(host.answers, (std::vector<std::string>{
                              ":1.1#1 org.freedesktop.DBus.Error.UnknownObject: the window has closed",
                              ":1.2#2 org.freedesktop.DBus.Error.UnknownObject: the window has closed",
                              ":1.1#3 org.freedesktop.DBus.Error.UnknownObject: the window has closed",
                          }));
  EXPECT_FALSE(queue.Turn(Unbounded()));
  EXPECT_TRUE(host.served.empty());
}

}  // namespace

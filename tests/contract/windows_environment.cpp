// The contract tables against the real platform: built for 32-bit Windows and
// run under Wine by tests/wine/contract_wine.sh, inside the clock guard, with a
// private loopback. The peers answering datagrams are outside this program (the
// script's udp_peer, named in VELMORA_CONTRACT_PEERS as "length=port ..."), so
// that no Windows Sockets start of theirs counts in the rows about starts; the
// port nobody listens on is VELMORA_CONTRACT_REFUSED_PORT.
//
// The clock right: held is the process token with SeSystemtimePrivilege present
// and disabled, as an administrator's program starts. Not held is a token
// without it: the row runs in a child process of this program that removed the
// privilege from its token first (a removed privilege cannot come back), and
// hands the row's outcome back in a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "contract.h"
#include "win/windows_base.h"

namespace {

constexpr char kChildCall[] = "VELMORA_CONTRACT_CHILD_CALL";
constexpr char kChildOut[] = "VELMORA_CONTRACT_CHILD_OUT";

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Sets the clock right's attributes in the process token: SE_PRIVILEGE_ENABLED,
// 0 (disabled) or SE_PRIVILEGE_REMOVED.
bool SetClockRight(DWORD attributes) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = attributes;
  const bool ok = LookupPrivilegeValueA(nullptr, SE_SYSTEMTIME_NAME, &privileges.Privileges[0].Luid) &&
                  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                  GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  for (char c : text) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

class WindowsEnvironment final : public contract::Environment {
 public:
  WindowsEnvironment() {
    std::istringstream words(GetEnv("VELMORA_CONTRACT_PEERS"));
    for (std::string word; words >> word;) {
      const std::size_t equals = word.find('=');
      if (equals != std::string::npos) {
        peers_[std::atoi(word.c_str())] = static_cast<unsigned short>(std::atoi(word.c_str() + equals + 1));
      }
    }
    refusedPort_ = static_cast<unsigned short>(std::atoi(GetEnv("VELMORA_CONTRACT_REFUSED_PORT").c_str()));
    childCall_ = std::atoi(GetEnv(kChildCall).c_str());
    results_ = GetEnv("VELMORA_CONTRACT_RESULTS");
  }

  const char* Name() const override { return "wine"; }

  contract::Outcome WithClockRight(contract::Right right, const std::function<contract::Outcome()>& row) override {
    // Calls are counted within the test (one table), which is all a child runs.
    const std::string test = CurrentTest();
    if (test != test_) {
      test_ = test;
      calls_ = 0;
    }
    ++calls_;
    if (childCall_ != 0) return InChild(row);
    if (right == contract::Right::kNotHeld) return InChildWithoutTheRight();
    if (!SetClockRight(0)) return {-999, GetLastError(), "the clock right could not be set up"};
    const contract::Outcome outcome = row();
    SetClockRight(0);
    return outcome;
  }

  unsigned short AnsweringPeer(int length) override {
    const auto it = peers_.find(length);
    if (it == peers_.end()) {
      ADD_FAILURE() << "no peer answering with " << length << " bytes in VELMORA_CONTRACT_PEERS";
      return refusedPort_;
    }
    return it->second;
  }

  unsigned short RefusedPort() override { return refusedPort_; }

  // The platform has no call that tells whether another thread is blocked in
  // select, so `act` starts after a pause long enough for `wait` to be blocked
  // by then.
  contract::Outcome WhileWaiting(const std::function<contract::Outcome()>& wait,
                                 const std::function<void()>& act) override {
    std::thread other([&act] {
      Sleep(300);
      act();
    });
    const contract::Outcome outcome = wait();
    other.join();
    return outcome;
  }

 private:
  static std::string CurrentTest() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
  }

  // In the child: only the row this child was started for runs, then the
  // program ends; the rows before it are skipped without running.
  contract::Outcome InChild(const std::function<contract::Outcome()>& row) {
    if (calls_ != childCall_) return {};
    const contract::Outcome o = row();
    std::ofstream out(GetEnv(kChildOut));
    out << o.result << "\n" << o.lastError << "\n" << o.seen << "\n";
    out.close();
    std::fflush(stdout);
    ExitProcess(out ? 0 : 1);
  }

  contract::Outcome InChildWithoutTheRight() {
    char directory[MAX_PATH];
    char file[MAX_PATH];
    if (GetTempPathA(sizeof directory, directory) == 0 || GetTempFileNameA(directory, "row", 0, file) == 0) {
      return {-999, GetLastError(), "no file for the row's outcome"};
    }
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    const std::string command = std::string("\"") + self + "\" --gtest_filter=" + test_;
    SetEnvironmentVariableA(kChildCall, std::to_string(calls_).c_str());
    SetEnvironmentVariableA(kChildOut, file);
    SetEnvironmentVariableA("VELMORA_CONTRACT_RESULTS", nullptr);
    SetEnvironmentVariableA("VELMORA_CONTRACT_NO_RIGHT", "1");
    std::wstring line = Widen(command);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA(kChildCall, nullptr);
    SetEnvironmentVariableA(kChildOut, nullptr);
    SetEnvironmentVariableA("VELMORA_CONTRACT_NO_RIGHT", nullptr);
    SetEnvironmentVariableA("VELMORA_CONTRACT_RESULTS", results_.empty() ? nullptr : results_.c_str());
    if (!started) return {-999, GetLastError(), "the row's process did not start"};
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    DWORD status = 1;
    if (waited == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &status);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::ifstream in(file);
    std::string result, error, seen;
    std::getline(in, result);
    std::getline(in, error);
    std::getline(in, seen);
    in.close();
    DeleteFileA(file);
    if (status != 0 || result.empty()) {
      return {-999, status, "the row's process failed (status " + std::to_string(status) + ")"};
    }
    return {std::stoll(result), static_cast<DWORD>(std::stoul(error)), seen};
  }

  std::map<int, unsigned short> peers_;
  unsigned short refusedPort_ = 0;
  int childCall_ = 0;
  int calls_ = 0;
  std::string test_;
  std::string results_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A child for a row without the clock right gives the privilege up for good
  // before anything else runs.
  if (!GetEnv("VELMORA_CONTRACT_NO_RIGHT").empty() && !SetClockRight(SE_PRIVILEGE_REMOVED)) {
    std::fprintf(stderr, "contract_windows_test: cannot remove the clock right (error %lu)\n", GetLastError());
    return 98;
  }
  WindowsEnvironment environment;
  contract::SetEnvironment(&environment);
  return RUN_ALL_TESTS();
}

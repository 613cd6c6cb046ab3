// The privilege calls over the simulated capability state: tokens, the lookup of the
// clock right's name, and enabling and disabling it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "layer/capabilities.h"
#include "layer_state.h"
#include "simulated_capabilities.h"
#include "win/security.h"
#include "win/types.h"
#include "win/winsock.h"

using testing_support::SimulatedCapabilities;

namespace {

// Runs the privilege calls against a simulated capability state in which the clock right is
// permitted but not yet effective. A typical test opens a token, builds a request with ClockRight,
// adjusts the token and then looks at the state and its counts of raises and lowers. Before a call
// whose error matters, the last error is set to 0xdeadbeef, so a value left from earlier cannot
// pass for the expected one.
class PrivilegeTest : public ::testing::Test {
 protected:
  // The caller owns the handle and closes it. A failed open is recorded but does not stop the
  // test; the handle returned is then whatever the call left in token.
  HANDLE Open(DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) {
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &token));
    return token;
  }

  // Builds a request for one privilege, which fits the single array element TOKEN_PRIVILEGES has
  // room for. SE_PRIVILEGE_ENABLED asks for the right to be raised, 0 for it to be lowered. The
  // identifier is looked up anew, so the state must still know the clock right.
  static TOKEN_PRIVILEGES ClockRight(DWORD attributes) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    EXPECT_TRUE(LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &privileges.Privileges[0].Luid));
    privileges.Privileges[0].Attributes = attributes;
    return privileges;
  }

  // Declared before its installer, so the installer is destroyed first and does not outlast the
  // state it refers to.
  SimulatedCapabilities caps_{/*permitted=*/true, /*effective=*/false};
  layer::ScopedCapabilities installed_{caps_};
};

TEST_F(PrivilegeTest, LookupKnowsOnlyTheClockRightOnThisMachine) {
  struct Case {
    const char* name;
    LPCSTR system;
    LPCSTR privilege;
    DWORD error;  // ERROR_SUCCESS: found
  };
  const Case cases[] = {
      {"the name", nullptr, "SeSystemtimePrivilege", ERROR_SUCCESS},
      {"any case", nullptr, "SESYSTEMTIMEPRIVILEGE", ERROR_SUCCESS},
      {"empty system name is this one", "", "SeSystemtimePrivilege", ERROR_SUCCESS},
      {"another privilege", nullptr, "SeShutdownPrivilege", ERROR_NO_SUCH_PRIVILEGE},
      {"a prefix", nullptr, "SeSystemtime", ERROR_NO_SUCH_PRIVILEGE},
      {"empty name", nullptr, "", ERROR_NO_SUCH_PRIVILEGE},
      {"no name", nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {"another machine", "timehost", "SeSystemtimePrivilege", ERROR_INVALID_PARAMETER},
  };
  // The identifier's value is not fixed by the test; the rows that succeed must give the same one
  // as this lookup.
  LUID expected{};
  ASSERT_TRUE(LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &expected));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with a marker, so a lookup that reports success without writing the identifier is
    // noticed.
    LUID luid{0xdeadbeef, 0};
    SetLastError(0xdeadbeef);
    const BOOL found = LookupPrivilegeValue(c.system, c.privilege, &luid);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_TRUE(found);
      EXPECT_EQ(luid.LowPart, expected.LowPart);
      EXPECT_EQ(luid.HighPart, expected.HighPart);
    } else {
      EXPECT_FALSE(found);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }

  // A kernel without the clock right knows no such privilege.
  caps_.ForgetClockRight();
  // The same arguments succeeded at the start of the test, so the failure comes from the changed
  // state alone.
  LUID luid{};
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(LookupPrivilegeValue(nullptr, SE_SYSTEMTIME_NAME, &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
}

TEST_F(PrivilegeTest, TokenHandlesAreCountedAndCloseOnce) {
  // The handle count is compared with this starting value, so tokens open elsewhere do not disturb
  // the test.
  const auto before = testing_support::OpenTokenHandles();
  HANDLE token = Open();
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(testing_support::OpenTokenHandles(), before + 1);
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_EQ(testing_support::OpenTokenHandles(), before);

  SetLastError(0xdeadbeef);
  EXPECT_FALSE(CloseHandle(token));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A closed token cannot be adjusted either.
  TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The request itself was valid, so a count of 0 shows that the closed handle was refused before
  // the capability state was touched.
  EXPECT_EQ(caps_.Raises(), 0);

  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));  // the pseudo handle
}

TEST_F(PrivilegeTest, AClosedTokenHandleNeverComesBack) {
  // Many opens after a close: a value handed out once is never handed out
  // again, so the closed handle stays closed whatever opens after it.
  HANDLE closed = Open();
  ASSERT_TRUE(CloseHandle(closed));
  std::vector<HANDLE> later;
  // The 64 tokens stay open together while their handles are compared with the closed one, and are
  // closed after the closed handle has been tried again.
  for (int i = 0; i < 64; ++i) later.push_back(Open());
  for (HANDLE token : later) EXPECT_NE(token, closed);
  TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(AdjustTokenPrivileges(closed, FALSE, &enable, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (HANDLE token : later) EXPECT_TRUE(CloseHandle(token));

  // Sockets share the table, as kinds apart: a socket's handle is no token.
  WSADATA data;
  // Winsock has to be started before socket() can succeed; 0x0101 asks for version 1.1.
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  SetLastError(0xdeadbeef);
  // The refused close must leave the socket open, which the successful closesocket near the end
  // confirms. The token is checked the same way in the other direction.
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(s)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HANDLE token = Open();
  SetLastError(0xdeadbeef);
  EXPECT_EQ(closesocket(reinterpret_cast<SOCKET>(token)), SOCKET_ERROR);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAENOTSOCK));
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(PrivilegeTest, OpeningTheTokenFails) {
  struct Case {
    const char* name;
    HANDLE process;
    bool noState;
    DWORD error;
  };
  const Case cases[] = {
      {"no capability state", GetCurrentProcess(), true, ERROR_CALL_NOT_IMPLEMENTED},
      {"not a process handle", nullptr, false, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each row, installed over the fixture's, so that SetNoState in the first
    // row does not reach the second.
    SimulatedCapabilities caps;
    layer::ScopedCapabilities installed(caps);
    if (c.noState) caps.SetNoState();
    const auto before = testing_support::OpenTokenHandles();
    // A non-null junk value, so the null expected below can come only from the failed call
    // clearing its output.
    HANDLE token = reinterpret_cast<HANDLE>(0x1234);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(OpenProcessToken(c.process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(testing_support::OpenTokenHandles(), before);
  }
}

TEST_F(PrivilegeTest, AdjustingRaisesAndLowersTheRightInTheEffectiveSet) {
  HANDLE token = Open();
  TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
  TOKEN_PRIVILEGES disable = ClockRight(0);

  SetLastError(0xdeadbeef);
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr));
  // AdjustTokenPrivileges returns TRUE even when it assigned nothing, so the last error has to be
  // checked as well to know that the right was granted.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(caps_.Effective());

  // Enabling twice changes nothing more.
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr));
  // Counts both calls so far: the second found the right effective already and made no change.
  EXPECT_EQ(caps_.Raises(), 1);

  SetLastError(0xdeadbeef);
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &disable, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(caps_.Effective());
  // Lowering takes the right out of the effective set but leaves it permitted, which is why it can
  // be raised again just below.
  EXPECT_TRUE(caps_.Permitted());
  EXPECT_EQ(caps_.Lowers(), 1);

  // Disabling all privileges lowers it too.
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr));
  // With TRUE as the second argument the call disables whatever the token holds and needs no list,
  // so the new state may be null.
  EXPECT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(caps_.Effective());
  EXPECT_TRUE(CloseHandle(token));
}

TEST_F(PrivilegeTest, ARightTheTokenDoesNotHoldIsNotAssigned) {
  struct Case {
    const char* name;
    bool permitted;
    // A zero low part is this table's sign to keep the identifier ClockRight looked up. The second
    // row replaces it with 0x7777, which matches no privilege although the clock right is
    // permitted.
    LUID luid;  // {0, 0}: the clock right's
  };
  const Case cases[] = {
      {"clock right not permitted", false, {0, 0}},
      {"unknown identifier", true, {0x7777, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    caps_.SetPermitted(c.permitted);
    HANDLE token = Open();
    TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
    if (c.luid.LowPart != 0) enable.Privileges[0].Luid = c.luid;
    SetLastError(0xdeadbeef);
    // Being unable to assign a right counts as success for the return value;
    // ERROR_NOT_ALL_ASSIGNED in the last error is the sole sign of it.
    EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ALL_ASSIGNED);
    EXPECT_FALSE(caps_.Effective());
    EXPECT_EQ(caps_.Raises(), 0);
    EXPECT_TRUE(CloseHandle(token));
  }
}

// Each row breaks one condition of the call: the access for adjusting, the query access that
// reading the previous state needs, a new state, a large enough buffer, and the kernel's consent.
// In the last row the errno ENOMEM comes back as ERROR_NOT_ENOUGH_MEMORY.
TEST_F(PrivilegeTest, AdjustingFailsWithoutChangingTheRight) {
  struct Case {
    const char* name;
    DWORD access;
    bool noState;
    bool wantPrevious;
    DWORD bufferLength;
    int refused;  // the kernel refuses the change with this errno
    DWORD error;
  };
  const Case cases[] = {
      {"token opened for query only", TOKEN_QUERY, false, false, 0, 0, ERROR_ACCESS_DENIED},
      {"previous state without query access", TOKEN_ADJUST_PRIVILEGES, false, true,
       sizeof(TOKEN_PRIVILEGES), 0, ERROR_ACCESS_DENIED},
      {"no new state", TOKEN_ADJUST_PRIVILEGES, true, false, 0, 0, ERROR_INVALID_PARAMETER},
      {"previous state buffer too small", TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, false, true, 4, 0,
       ERROR_INSUFFICIENT_BUFFER},
      {"the kernel refuses the change", TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, false, false, 0,
       ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first four rows pass 0 here, so their failures have to come from the checks on access
    // and arguments.
    caps_.RefuseChanges({c.refused});
    HANDLE token = Open(c.access);
    TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
    TOKEN_PRIVILEGES previous{};
    DWORD length = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, c.noState ? nullptr : &enable, c.bufferLength,
                                       c.wantPrevious ? &previous : nullptr, &length));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(caps_.Effective());
    EXPECT_TRUE(CloseHandle(token));
  }
}

TEST_F(PrivilegeTest, PreviousStateTellsWhatTheCallChanged) {
  HANDLE token = Open();
  TOKEN_PRIVILEGES enable = ClockRight(SE_PRIVILEGE_ENABLED);
  TOKEN_PRIVILEGES previous{};
  DWORD length = 0;
  // The right is disabled at this point, so enabling it is a real change and has an earlier state
  // to report.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &enable, sizeof previous, &previous, &length));
  EXPECT_EQ(length, sizeof(TOKEN_PRIVILEGES));
  ASSERT_EQ(previous.PrivilegeCount, 1u);
  EXPECT_EQ(previous.Privileges[0].Luid.LowPart, enable.Privileges[0].Luid.LowPart);
  EXPECT_EQ(previous.Privileges[0].Attributes, 0u);  // it was disabled

  // Handing the previous state back puts the right back as it was.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &previous, 0, nullptr, nullptr));
  EXPECT_FALSE(caps_.Effective());

  // A call that changes nothing reports nothing.
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &previous, sizeof previous, &previous, &length));
  EXPECT_EQ(previous.PrivilegeCount, 0u);
  EXPECT_TRUE(CloseHandle(token));
}

}  // namespace

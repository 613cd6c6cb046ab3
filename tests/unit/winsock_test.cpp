// The layer's Windows Sockets over the Linux sockets: start and clean-up, its
// own handles, error numbers, the resolver, select over handles, a refused
// datagram and one longer than the buffer. (The platform's behaviour as a table
// of rows run against every implementation is in tests/contract.)
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "blocked.h"
#include "capture.h"
#include "errors.h"
#include "fake_sntp_server.h"
#include "layer/sockets.h"
#include "layer_state.h"
#include "simulated_sockets.h"
#include "socket_controls.h"
#include "win/winsock.h"

namespace {

using testing_support::FakeSntpServer;
using testing_support::OpenDescriptorCount;
using testing_support::SntpScript;

// Starts Windows Sockets for one test and checks the balance afterwards.
class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    startedBefore_ = testing_support::WinsockStarted();
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  }
  void TearDown() override {
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(testing_support::WinsockStarted(), startedBefore_);
  }

  // A UDP socket connected to 127.0.0.1:port.
  SOCKET ConnectedTo(u_short port) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = inet_addr("127.0.0.1");
    EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer), 0);
    return s;
  }

  // Sends a client's request on s and waits up to 2 s until s is readable: the
  // reply, or the refusal, has come.
  static void AskAndWait(SOCKET s) {
    char request[48] = {0x1B};
    ASSERT_EQ(send(s, request, sizeof request, 0), 48);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval timeout{2, 0};
    ASSERT_EQ(select(0, &set, nullptr, nullptr, &timeout), 1) << "handle " << s;
  }

 private:
  bool startedBefore_ = false;
};

TEST(WinsockStartup, SocketCallsBeforeTheStartFailWithNotInitialised) {
  ASSERT_FALSE(testing_support::WinsockStarted());
  SetLastError(0xdeadbeef);
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSANOTINITIALISED));

  SetLastError(0xdeadbeef);
  EXPECT_EQ(gethostbyname("localhost"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  fd_set set;
  FD_ZERO(&set);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(select(0, &set, nullptr, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

  SetLastError(0xdeadbeef);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinsockStartup, GrantsOneOneToRequestsFromOneOneUpAndCountsEachStart) {
  struct Case {
    const char* name;
    WORD requested;
    int result;
  };
  const Case cases[] = {
      {"1.1", MAKEWORD(1, 1), 0},
      {"2.2", MAKEWORD(2, 2), 0},
      {"1.0", MAKEWORD(1, 0), WSAVERNOTSUPPORTED},
      {"0.9", MAKEWORD(0, 9), WSAVERNOTSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WSADATA data{};
    SetLastError(0xdeadbeef);
    ASSERT_EQ(WSAStartup(c.requested, &data), c.result);
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);  // the result is the error, not the last-error value
    if (c.result != 0) {
      EXPECT_FALSE(testing_support::WinsockStarted());
      continue;
    }
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0101);
    EXPECT_TRUE(testing_support::WinsockStarted());
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_FALSE(testing_support::WinsockStarted());
  }
  EXPECT_EQ(WSAStartup(0x0101, nullptr), WSAEFAULT);

  // Starts nest: every one needs its own clean-up.
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(WSACleanup(), 0);
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_NE(s, INVALID_SOCKET) << "still started once";
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_FALSE(testing_support::WinsockStarted());
}

TEST(WinsockStartup, TestControlsChangeTheGrantAndFailTheStart) {
  WSADATA data{};
  testing_support::SetWinsockGrantedVersion(MAKEWORD(2, 2));
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0202);
  EXPECT_EQ(WSACleanup(), 0);
  testing_support::SetWinsockGrantedVersion(0);

  testing_support::FailWinsockStartupWith(ENOSYS);  // no sockets on this system
  EXPECT_EQ(WSAStartup(0x0101, &data), WSASYSNOTREADY);
  EXPECT_FALSE(testing_support::WinsockStarted());
  testing_support::FailWinsockStartupWith(0);

  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  EXPECT_EQ(data.wVersion, 0x0101);
  EXPECT_EQ(WSACleanup(), 0);
}

// The program reports these numbers in its traces; the rest of the table is
// the platform's own numbering and is not restated here.
TEST(LayerErrors, ErrnoBecomesThePlatformsNumberAndAGapIsTraced) {
  EXPECT_EQ(layer::WsaErrorFromErrno(EPERM), WSAEACCES);
  EXPECT_EQ(layer::ErrorFromErrno(EPERM), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(layer::ErrorFromErrno(EINVAL), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(layer::WsaErrorFromErrno(EBADF), WSAENOTSOCK);
  EXPECT_EQ(layer::WsaErrorFromErrno(EWOULDBLOCK), WSAEWOULDBLOCK);

  // A number with no counterpart is said in a trace line and reads as a
  // failed system call (sockets) or a general failure (everything else).
  testing_support::TraceCapture traces;
  EXPECT_EQ(layer::WsaErrorFromErrno(ENOEXEC), WSASYSCALLFAILURE);
  EXPECT_EQ(layer::ErrorFromErrno(EMSGSIZE), ERROR_GEN_FAILURE);
  ASSERT_EQ(traces.Lines().size(), 2u);
  EXPECT_EQ(traces.Lines()[0].rfind("layer: errno " + std::to_string(ENOEXEC) + " (", 0), 0u)
      << traces.Lines()[0];
  EXPECT_NE(traces.Lines()[0].find("has no Windows Sockets error number\n"), std::string::npos);
  EXPECT_NE(traces.Lines()[1].find("has no Windows error number\n"), std::string::npos);
}

TEST(WinsockAddresses, ByteOrderAndDottedText) {
  EXPECT_EQ(htons(0x1234), 0x3412);
  EXPECT_EQ(ntohs(0x3412), 0x1234);
  EXPECT_EQ(htonl(0x01020304u), 0x04030201u);
  EXPECT_EQ(ntohl(0x04030201u), 0x01020304u);
  static_assert(sizeof(u_long) == 4);

  struct Case {
    const char* text;
    u_long address;
  };
  const Case cases[] = {
      {"127.0.0.1", htonl(0x7F000001)},  {"0.0.0.0", 0},
      {"127.168.1.10", htonl(0x7FA8010A)}, {"127.1", htonl(0x7F000001)},
      {"255.255.255.255", INADDR_NONE},  {"256.1.1.1", INADDR_NONE},
      {"time.example", INADDR_NONE},     {"", INADDR_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(inet_addr(c.text), c.address) << '"' << c.text << '"';
  EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST_F(Winsock, GethostbynameAsksTheResolverAndReportsItsErrors) {
  std::vector<std::string> asked;
  testing_support::InstallResolver([&](const std::string& name, std::vector<std::uint32_t>* out) {
    asked.push_back(name);
    if (name == "two.test") {
      *out = {htonl(0x7F000002), htonl(0x7F000003)};
      return layer::ResolveFailure::kNone;
    }
    if (name == "retry.test") return layer::ResolveFailure::kTryAgain;
    if (name == "empty.test") return layer::ResolveFailure::kNone;  // no address at all
    if (name == "nodata.test") return layer::ResolveFailure::kNoData;
    return layer::ResolveFailure::kNoName;
  });

  const hostent* entry = gethostbyname("two.test");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "two.test");
  EXPECT_EQ(entry->h_addrtype, AF_INET);
  EXPECT_EQ(entry->h_length, 4);
  ASSERT_NE(entry->h_addr_list[0], nullptr);
  ASSERT_NE(entry->h_addr_list[1], nullptr);
  EXPECT_EQ(entry->h_addr_list[2], nullptr);
  EXPECT_EQ(*reinterpret_cast<const u_long*>(entry->h_addr), htonl(0x7F000002));

  struct Case {
    const char* name;
    int error;
  };
  for (const Case& c : {Case{"missing.test", WSAHOST_NOT_FOUND}, Case{"retry.test", WSATRY_AGAIN},
                        Case{"nodata.test", WSANO_DATA}, Case{"empty.test", WSANO_DATA}}) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(gethostbyname(c.name), nullptr) << c.name;
    EXPECT_EQ(WSAGetLastError(), c.error) << c.name;
  }
  EXPECT_EQ(asked.size(), 5u);
  testing_support::InstallResolver({});

  // The host's resolver, with names that need no lookup beyond the text itself.
  entry = gethostbyname("127.0.0.1");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*reinterpret_cast<const u_long*>(entry->h_addr), htonl(0x7F000001));
  entry = gethostbyname("255.255.255.255");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(*reinterpret_cast<const u_long*>(entry->h_addr), INADDR_NONE);
}

TEST_F(Winsock, SelectIgnoresItsFirstArgumentAndKeepsOnlyReadyHandles) {
  FakeSntpServer server(SntpScript::Normal());
  SOCKET quiet = ConnectedTo(testing_support::FreeLoopbackPort());
  SOCKET answered = ConnectedTo(server.Port());
  char request[48] = {0x1B};
  ASSERT_EQ(send(answered, request, sizeof request, 0), 48);

  fd_set set;
  FD_ZERO(&set);
  FD_SET(quiet, &set);
  FD_SET(answered, &set);
  FD_SET(answered, &set);  // a handle is in a set once
  ASSERT_EQ(set.fd_count, 2u);
  timeval timeout{2, 0};
  SetLastError(0xdeadbeef);
  EXPECT_EQ(select(12345, &set, nullptr, nullptr, &timeout), 1);
  ASSERT_EQ(set.fd_count, 1u);
  EXPECT_TRUE(FD_ISSET(answered, &set));
  EXPECT_FALSE(FD_ISSET(quiet, &set));

  // Writable and readable at once count twice, as the platform counts them.
  fd_set readSet;
  fd_set writeSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_SET(answered, &readSet);
  FD_SET(answered, &writeSet);
  EXPECT_EQ(select(0, &readSet, &writeSet, nullptr, &timeout), 2);

  // A zero timeout only looks.
  fd_set quietSet;
  FD_ZERO(&quietSet);
  FD_SET(quiet, &quietSet);
  timeval zero{0, 0};
  EXPECT_EQ(select(0, &quietSet, nullptr, nullptr, &zero), 0);
  EXPECT_EQ(quietSet.fd_count, 0u);

  EXPECT_EQ(closesocket(quiet), 0);
  EXPECT_EQ(closesocket(answered), 0);
}

TEST_F(Winsock, SelectRefusesEmptySetsAndHandlesThatAreNoSockets) {
  fd_set empty;
  FD_ZERO(&empty);
  timeval zero{0, 0};
  SetLastError(0xdeadbeef);
  EXPECT_EQ(select(0, &empty, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(select(0, nullptr, nullptr, nullptr, &zero), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);

  for (SOCKET bogus : {static_cast<SOCKET>(0) /* standard input */, INVALID_SOCKET, static_cast<SOCKET>(1) << 40}) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(bogus, &set);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(select(0, &set, nullptr, nullptr, &zero), SOCKET_ERROR) << bogus;
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK) << bogus;
  }
}

TEST_F(Winsock, SelectWaitsOnHandlesBeyondAnyBitmap) {
  // A process with many descriptors open: a bitmap of 1024 could not hold these.
  std::vector<SOCKET> filler;
  for (int i = 0; i < 1100; ++i) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) break;  // the descriptor limit is lower here
    filler.push_back(s);
  }
  FakeSntpServer server(SntpScript::Normal());
  SOCKET s = ConnectedTo(server.Port());
  AskAndWait(s);
  EXPECT_EQ(closesocket(s), 0);
  for (SOCKET f : filler) EXPECT_EQ(closesocket(f), 0);
}

TEST_F(Winsock, RefusedDatagramReadsAsConnectionReset) {
  const int descriptors = OpenDescriptorCount();
  SOCKET s = ConnectedTo(testing_support::FreeLoopbackPort());
  AskAndWait(s);  // the refusal makes the socket readable
  char reply[68];
  SetLastError(0xdeadbeef);
  EXPECT_EQ(recv(s, reply, sizeof reply, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(closesocket(s), 0);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// As the platform does: the buffer holds the datagram's start, the rest is
// gone, and the call fails with WSAEMSGSIZE; the next datagram reads whole.
TEST_F(Winsock, ADatagramLongerThanTheBufferFillsItAndFailsWithMsgSize) {
  FakeSntpServer server(SntpScript::Length(90));
  SOCKET s = ConnectedTo(server.Port());
  for (int length : {68, 89}) {
    AskAndWait(s);
    char reply[89] = {};
    SetLastError(0xdeadbeef);
    EXPECT_EQ(recv(s, reply, length, 0), SOCKET_ERROR) << length;
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE) << length;
    const auto sent = testing_support::BuildSntpReply(server.Requests().back(), SntpScript::Length(90));
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + length), std::vector<std::uint8_t>(sent.begin(), sent.begin() + length))
        << "the buffer holds the start";
  }
  AskAndWait(s);
  char whole[90];
  EXPECT_EQ(recv(s, whole, sizeof whole, 0), 90) << "nothing of the cut datagrams is left over";

  server.SetScript(SntpScript::Length(68));
  AskAndWait(s);
  char fits[68];
  SetLastError(0xdeadbeef);
  EXPECT_EQ(recv(s, fits, sizeof fits, 0), 68) << "a datagram that fits its buffer exactly reads whole";
  EXPECT_EQ(WSAGetLastError(), static_cast<int>(0xdeadbeef)) << "and leaves the last error alone";
  EXPECT_EQ(closesocket(s), 0);
}

TEST_F(Winsock, ConnectToTheBroadcastAddressIsRefusedWithoutSendingAnything) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(123);
  peer.sin_addr.s_addr = INADDR_NONE;  // 255.255.255.255
  SetLastError(0xdeadbeef);
  EXPECT_EQ(connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  EXPECT_EQ(closesocket(s), 0);
}

// Handles are the layer's own: a closed, stale or made-up handle (a descriptor
// number of the process among them) names no socket, and no descriptor is touched.
TEST_F(Winsock, HandlesThatNameNoSocketTouchNoDescriptor) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(closesocket(s), 0);

  const int descriptors = OpenDescriptorCount();
  const SOCKET bogus[] = {s, 0, 1, 2, static_cast<SOCKET>(descriptors), s + 4, INVALID_SOCKET};
  for (SOCKET handle : bogus) {
    SCOPED_TRACE(handle);
    char byte = 0;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(123);
    peer.sin_addr.s_addr = inet_addr("127.0.0.1");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(closesocket(handle), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(send(handle, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(recv(handle, &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(connect(handle, reinterpret_cast<const sockaddr*>(&peer), sizeof peer), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(WinsockCleanup, TheLastCleanUpClosesTheSocketsStillOpen) {
  const int descriptors = OpenDescriptorCount();
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  const SOCKET first = socket(AF_INET, SOCK_DGRAM, 0);
  const SOCKET second = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(first, INVALID_SOCKET);
  ASSERT_NE(second, INVALID_SOCKET);
  EXPECT_EQ(testing_support::OpenSocketHandles(), 2u);

  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(testing_support::OpenSocketHandles(), 2u) << "one start is left: the sockets stay";
  EXPECT_EQ(OpenDescriptorCount(), descriptors + 2);

  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(testing_support::OpenSocketHandles(), 0u);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);

  // Their handles are gone for good, also after a new start.
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(closesocket(first), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSACleanup(), 0);
}

TEST(WinsockCleanup, SocketsGoingOutCloseWhatIsOpenOnThemBeforeTheyAreDiscarded) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0101, &data), 0);
  auto simulated = std::make_unique<testing_support::SimulatedSockets>();
  layer::Sockets* previous = layer::InstallSockets(simulated.get());
  const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_NE(s, INVALID_SOCKET);
  EXPECT_EQ(simulated->OpenCount(), 1u);
  layer::InstallSockets(previous);
  EXPECT_EQ(simulated->OpenCount(), 0u) << "closed through the sockets it was opened on";
  simulated.reset();

  // Nothing reaches the discarded sockets: not the handle, not the clean-up.
  SetLastError(0xdeadbeef);
  EXPECT_EQ(closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSACleanup(), 0);
}

TEST_F(Winsock, ABlockingReceiveWhoseSocketAnotherThreadClosesFailsWithInterrupted) {
  // The descriptor stays the socket's until the receive has let go of it, so
  // nothing else the kernel opens meanwhile can be read by it.
  const int descriptors = OpenDescriptorCount();
  const SOCKET s = ConnectedTo(testing_support::FreeLoopbackPort());
  char buffer[48];
  int closed = SOCKET_ERROR;
  bool blocked = false;
  std::thread closer([&, receiver = testing_support::ThisThreadId()] {
    blocked = testing_support::WaitUntilBlockedIn(receiver, {SYS_recvfrom});
    closed = closesocket(s);
  });
  const auto begun = std::chrono::steady_clock::now();
  SetLastError(0xdeadbeef);
  EXPECT_EQ(recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  closer.join();
  EXPECT_TRUE(blocked) << "the receive never blocked";
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5)) << "woken, not left blocking";
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(OpenDescriptorCount(), descriptors) << "closed once the receive let go";
}

TEST_F(Winsock, UnsupportedFamiliesAndTypesAreRefused) {
  SetLastError(0xdeadbeef);
  EXPECT_EQ(socket(10 /* an IPv6 family number */, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
  SetLastError(0xdeadbeef);
  EXPECT_EQ(socket(AF_INET, 5, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
}

}  // namespace

// Windows Sockets 1.1 as the program uses it: starts and their count, calls
// before a start, socket and connect (dotted text, a name, the broadcast
// address, 0.0.0.0), send, recv (a datagram, an empty one, one longer than the
// buffer, a refused one), select (the timeout's two parts, nothing ready,
// ready, a close on another thread meanwhile), closesocket twice, inet_addr.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "contract.h"
#include "win/systime.h"
#include "win/winsock.h"

namespace {

using contract::CurrentEnvironment;
using contract::kUnchanged;
using contract::Measure;
using contract::Outcome;
using contract::Row;

// Windows Sockets started for the life of a row.
class Started {
 public:
  Started() : result_(WSAStartup(MAKEWORD(1, 1), &data_)) {}
  ~Started() {
    // Only a start that succeeded is counted by Windows Sockets, so only that one is undone. A
    // clean-up after a failed start would take away a start that belongs to someone else, or fail.
    if (result_ == 0) WSACleanup();
  }
  // A copy would run WSACleanup a second time for a single start.
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;
  bool Ok() const { return result_ == 0; }

 private:
  // Declared before result_, and so zeroed before WSAStartup fills it in. In the other order the
  // zeroing would wipe out what the start had written.
  WSADATA data_{};
  int result_;
};

// The address must already be in network order, as inet_addr and the resolver give it, while the
// port is in host order and is converted here: 123 (0x007B) is stored as the bytes 00 7B.
sockaddr_in Peer(u_long address, u_short port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr.s_addr = address;
  return peer;
}

// Returns connect's own 0 or SOCKET_ERROR. On a datagram socket connect sends nothing and only
// fixes the peer, so 0 does not mean that anybody listens on the port.
int ConnectTo(SOCKET s, u_long address, u_short port) {
  const sockaddr_in peer = Peer(address, port);
  return connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

// A UDP socket connected to 127.0.0.1:port, or INVALID_SOCKET.
SOCKET ConnectedTo(u_short port) {
  // Needs a start in force, otherwise socket fails and INVALID_SOCKET is returned. The caller owns
  // the handle and closes it.
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s != INVALID_SOCKET && ConnectTo(s, inet_addr("127.0.0.1"), port) != 0) {
    closesocket(s);
    s = INVALID_SOCKET;
  }
  return s;
}

// A set of the one handle.
fd_set SetOf(SOCKET s) {
  // The set starts out uninitialised, so FD_ZERO has to come before FD_SET. select overwrites the
  // set it is given, so each wait needs a fresh one.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  return set;
}

// Sends one 48-byte request and waits up to two seconds for something to read.
bool AskAndWait(SOCKET s) {
  // Only the first byte is given; the language fills the other 47 with zero.
  char request[48] = {0x1B};
  if (send(s, request, sizeof request, 0) != 48) return false;
  fd_set set = SetOf(s);
  timeval timeout{2, 0};
  // Windows Sockets ignores the first argument. A timeout (0) and a failure (SOCKET_ERROR) both
  // come out as false. A refusal reported for the earlier send also makes the socket readable,
  // which is how the refused row gets as far as its recv.
  return select(0, &set, nullptr, nullptr, &timeout) == 1;
}

// Receives into a zeroed buffer of `size` and says how much of it holds the
// peer's bytes (byte i is i + 1).
Outcome ReceiveInto(SOCKET s, int size) {
  // The zeroes matter to the count below: the first byte expected is 1, so an untouched buffer
  // counts as 0 bytes filled.
  std::vector<char> buffer(static_cast<std::size_t>(size), 0);
  Outcome outcome = Measure([&] { return recv(s, buffer.data(), size, 0); });
  // Counts the leading bytes that match the pattern. After a datagram of 48, byte 48 is still 0
  // where 49 is expected, so the count stops at 48. With a datagram of 90 and a size of 68, all 68
  // match and the size ends the loop.
  int filled = 0;
  while (filled < size && buffer[static_cast<std::size_t>(filled)] == static_cast<char>(filled + 1)) ++filled;
  outcome.seen = "buffer holds " + std::to_string(filled) + " bytes of the datagram";
  return outcome;
}

// One request to 127.0.0.1:port, and what came back read into a buffer of 68
// bytes once the socket was readable; when it never was, 0 with the last error 0
// and "nothing arrived", which no row expects.
Outcome AskAndReceive(u_short port) {
  // Declared first so that it is destroyed last: the clean-up comes after the socket is closed.
  Started started;
  const SOCKET s = ConnectedTo(port);
  // A failed connect needs no check of its own: send on INVALID_SOCKET fails, and AskAndWait
  // returns false.
  Outcome o = AskAndWait(s) ? ReceiveInto(s, 68) : Outcome{0, 0, "nothing arrived"};
  closesocket(s);
  return o;
}

// Gives at least four digits, so a version shows both its bytes. MAKEWORD puts the major number in
// the low byte, so 2.1 reads as 0x0102.
std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", value);
  return text;
}

// Each row gives a name, the call to run, the expected result and last error, and in many rows the
// expected text of what was seen. Starts are counted for the whole process, so every row must undo
// its own: one left over would make the rows about calls before a start fail.
std::vector<Row> Rows() {
  return {
      // ---- Starts -------------------------------------------------------
      {"WSAStartup(1.1) grants 1.1",
       [] {
         WSADATA data{};
         Outcome o = Measure([&] { return WSAStartup(MAKEWORD(1, 1), &data); });
         o.seen = "wVersion " + Hex(data.wVersion);
         if (o.result == 0) WSACleanup();
         return o;
       },
       0, kUnchanged, "wVersion 0x0101"},
      {"WSAStartup(2.2) grants 1.1 or more, never more than asked",
       [] {
         WSADATA data{};
         Outcome o = Measure([&] { return WSAStartup(MAKEWORD(2, 2), &data); });
         // Compared one by one because the words do not sort by version: 2.0 is 0x0002, which is
         // less than 1.1 at 0x0101, so a numeric range would reject it.
         const bool within = data.wVersion == MAKEWORD(1, 1) || data.wVersion == MAKEWORD(2, 0) ||
                             data.wVersion == MAKEWORD(2, 1) || data.wVersion == MAKEWORD(2, 2);
         o.seen = within ? "granted within 1.1 to 2.2" : "granted " + Hex(data.wVersion);
         if (o.result == 0) WSACleanup();
         return o;
       },
       0, kUnchanged, "granted within 1.1 to 2.2"},
      {"WSAStartup(0.9) is not supported; the result is the error, the last error stays",
       [] {
         WSADATA data{};
         Outcome o = Measure([&] { return WSAStartup(MAKEWORD(0, 9), &data); });
         if (o.result == 0) WSACleanup();
         return o;
       },
       WSAVERNOTSUPPORTED, kUnchanged},
      {"two starts need two clean-ups; a third fails",
       [] {
         WSADATA data{};
         WSAStartup(MAKEWORD(1, 1), &data);
         WSAStartup(MAKEWORD(1, 1), &data);
         // The count goes from 2 to 1 here, so the socket below can still be made. The next
         // clean-up brings it to 0, and the measured third one has nothing left to undo.
         WSACleanup();
         const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
         const bool stillStarted = s != INVALID_SOCKET;
         if (stillStarted) closesocket(s);
         WSACleanup();
         Outcome o = Measure([] { return WSACleanup(); });
         o.seen = stillStarted ? "started after the first clean-up" : "not started after the first clean-up";
         return o;
       },
       SOCKET_ERROR, WSANOTINITIALISED, "started after the first clean-up"},
      {"socket before any start",
       [] { return Measure([] { return socket(AF_INET, SOCK_DGRAM, 0) == INVALID_SOCKET ? -1 : 1; }); },
       -1, WSANOTINITIALISED},
      {"gethostbyname before any start",
       [] { return Measure([] { return gethostbyname("localhost") == nullptr ? 0 : 1; }); }, 0,
       WSANOTINITIALISED},

      // ---- socket and connect -------------------------------------------
      {"socket(AF_INET, SOCK_DGRAM)",
       [] {
         Started started;
         SOCKET s = INVALID_SOCKET;
         // The handle's value differs from run to run, so it is reduced to 1 or -1 for the table.
         // The handle itself is kept outside the lambda so that it can be closed afterwards.
         Outcome o = Measure([&] {
           s = socket(AF_INET, SOCK_DGRAM, 0);
           return s == INVALID_SOCKET ? -1 : 1;
         });
         if (s != INVALID_SOCKET) closesocket(s);
         return o;
       },
       1, kUnchanged},
      {"connect to a dotted address",
       [] {
         Started started;
         const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
         Outcome o = Measure([&] { return ConnectTo(s, inet_addr("127.0.0.1"), 123); });
         closesocket(s);
         return o;
       },
       0, kUnchanged},
      {"connect to a name through gethostbyname",
       [] {
         Started started;
         const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
         // The entry belongs to Windows Sockets: it is not freed, and a later resolver call may
         // overwrite it, so the address is copied out.
         const hostent* entry = gethostbyname("localhost");
         Outcome o;
         if (entry == nullptr) {
           o.seen = "localhost does not resolve";
         } else {
           u_long address = 0;
           // h_addr is a char pointer to the first address, already in network order, so the bytes
           // are copied and passed on without conversion.
           std::memcpy(&address, entry->h_addr, sizeof address);
           o = Measure([&] { return ConnectTo(s, address, 123); });
           o.seen = address == inet_addr("127.0.0.1") ? "localhost is 127.0.0.1" : "localhost elsewhere";
         }
         closesocket(s);
         return o;
       },
       0, kUnchanged, "localhost is 127.0.0.1"},
      {"255.255.255.255 is no dotted address to inet_addr, but the resolver reads it",
       [] {
         Started started;
         // The broadcast address is all ones, the same value as INADDR_NONE, so the result cannot
         // be told from a failure to parse. The resolver can tell them apart, since it reports
         // failure by a null entry.
         Outcome o = Measure([] { return inet_addr("255.255.255.255") == INADDR_NONE ? 1 : 0; });
         const hostent* entry = gethostbyname("255.255.255.255");
         u_long address = 0;
         if (entry != nullptr) std::memcpy(&address, entry->h_addr, sizeof address);
         o.seen = entry == nullptr             ? "not resolved"
                  : address == INADDR_NONE ? "resolved to 255.255.255.255"
                                           : "resolved elsewhere";
         return o;
       },
       1, kUnchanged, "resolved to 255.255.255.255"},
      {"connect a datagram socket to 255.255.255.255 is refused (no SO_BROADCAST)",
       [] {
         Started started;
         const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
         Outcome o = Measure([&] { return ConnectTo(s, INADDR_NONE, 123); });
         closesocket(s);
         return o;
       },
       SOCKET_ERROR, WSAEACCES},
      // Linux delivers 0.0.0.0 to this machine, and the program's blank address
      // field relies on it; the platform's documentation gives WSAEADDRNOTAVAIL.
      {"connect to 0.0.0.0 reaches this machine",
       [] {
         Started started;
         const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
         Outcome o = Measure([&] { return ConnectTo(s, INADDR_ANY, CurrentEnvironment().AnsweringPeer(48)); });
         o.seen = AskAndWait(s) ? "answered" : "no answer";
         closesocket(s);
         return o;
       },
       0, kUnchanged, "answered"},

      // ---- send and recv ------------------------------------------------
      {"send 48 bytes on a connected socket",
       [] {
         Started started;
         const SOCKET s = ConnectedTo(CurrentEnvironment().AnsweringPeer(48));
         char request[48] = {0x1B};
         Outcome o = Measure([&] { return send(s, request, sizeof request, 0); });
         closesocket(s);
         return o;
       },
       48, kUnchanged},
      {"recv a datagram that fits",
       [] { return AskAndReceive(CurrentEnvironment().AnsweringPeer(48)); },
       48, kUnchanged, "buffer holds 48 bytes of the datagram"},
      {"recv an empty datagram",
       [] { return AskAndReceive(CurrentEnvironment().AnsweringPeer(0)); },
       0, kUnchanged, "buffer holds 0 bytes of the datagram"},
      {"recv a datagram longer than the buffer fills it and fails",
       [] { return AskAndReceive(CurrentEnvironment().AnsweringPeer(90)); },
       SOCKET_ERROR, WSAEMSGSIZE, "buffer holds 68 bytes of the datagram"},
      {"recv after a datagram to a port nobody listens on",
       [] { return AskAndReceive(CurrentEnvironment().RefusedPort()); },
       SOCKET_ERROR, WSAECONNRESET},

      // ---- select -------------------------------------------------------
      {"select waits seconds and microseconds of its timeout when nothing comes",
       [] {
         Started started;
         const SOCKET s = ConnectedTo(CurrentEnvironment().AnsweringPeer(48));  // nothing sent
         fd_set set = SetOf(s);
         // One second plus 100,000 microseconds is 1.1 s. If the second part were ignored, the
         // wait would be about 1000 ms, below the 1090 accepted further down.
         timeval timeout{1, 100000};
         const ULONGLONG begun = GetTickCount64();
         Outcome o = Measure([&] { return select(0, &set, nullptr, nullptr, &timeout); });
         const ULONGLONG waited = GetTickCount64() - begun;
         o.seen = waited >= 1090 && waited < 1600 ? "waited 1.1 s" : "waited " + std::to_string(waited) + " ms";
         // select leaves only the ready handles in the set, so after a timeout it is empty. Code
         // that waits again must fill it again.
         o.seen += set.fd_count == 0 ? ", set emptied" : ", set kept";
         closesocket(s);
         return o;
       },
       0, kUnchanged, "waited 1.1 s, set emptied"},
      {"select with a zero timeout and nothing ready",
       [] {
         Started started;
         const SOCKET s = ConnectedTo(CurrentEnvironment().AnsweringPeer(48));
         fd_set set = SetOf(s);
         // Two zeroes make select look once and return; a null timeout would make it wait without
         // limit.
         timeval zero{0, 0};
         Outcome o = Measure([&] { return select(0, &set, nullptr, nullptr, &zero); });
         o.seen = set.fd_count == 0 ? "set emptied" : "set kept";
         closesocket(s);
         return o;
       },
       0, kUnchanged, "set emptied"},
      {"select with an answer waiting keeps only the ready handle",
       [] {
         Started started;
         const SOCKET answered = ConnectedTo(CurrentEnvironment().AnsweringPeer(48));
         const SOCKET quiet = ConnectedTo(CurrentEnvironment().AnsweringPeer(48));
         char request[48] = {0x1B};
         send(answered, request, sizeof request, 0);
         fd_set set;
         FD_ZERO(&set);
         // The quiet handle goes in first, so merely cutting the set to one entry would keep the
         // wrong one. The check below therefore looks at membership as well as the count.
         FD_SET(quiet, &set);
         FD_SET(answered, &set);
         timeval timeout{2, 0};
         Outcome o = Measure([&] { return select(0, &set, nullptr, nullptr, &timeout); });
         o.seen = set.fd_count == 1 && FD_ISSET(answered, &set) ? "only the answered handle" : "other handles";
         closesocket(answered);
         closesocket(quiet);
         return o;
       },
       1, kUnchanged, "only the answered handle"},

      // A blocking call whose socket another thread closes fails with
      // WSAEINTR, as if cancelled; select too, for any socket of its sets.
      {"closesocket on another thread while select waits on the socket",
       [] {
         Started started;
         const SOCKET s = ConnectedTo(CurrentEnvironment().AnsweringPeer(48));  // nothing sent
         fd_set set = SetOf(s);
         timeval timeout{5, 0};
         // Starts as a failure, so a close that never ran is not reported as a success.
         int closed = SOCKET_ERROR;
         const ULONGLONG begun = GetTickCount64();
         // Measure sits inside the waiting callback because the last error is kept per thread: it
         // has to be read on the thread where select failed.
         Outcome o = CurrentEnvironment().WhileWaiting(
             [&] { return Measure([&] { return select(0, &set, nullptr, nullptr, &timeout); }); },
             [&] { closed = closesocket(s); });
         const ULONGLONG waited = GetTickCount64() - begun;
         // With a timeout of 5 s, the limit of 4 s separates a wait cut short by the close from
         // one that ran to its end.
         o.seen = waited < 4000 ? "returned before its timeout" : "waited out its timeout";
         o.seen += closed == 0 ? ", the close succeeded" : ", the close failed";
         // This second close is the probe: it fails with WSAENOTSOCK when the handle is gone, and
         // the last error is read before any other call can change it. If the handle were still
         // open, this would close it.
         o.seen += closesocket(s) == SOCKET_ERROR && WSAGetLastError() == WSAENOTSOCK ? ", the handle is gone"
                                                                                  : ", the handle is open";
         return o;
       },
       SOCKET_ERROR, WSAEINTR, "returned before its timeout, the close succeeded, the handle is gone"},

      // ---- closesocket, inet_addr, clean-up -----------------------------
      {"closesocket once",
       [] {
         Started started;
         const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
         return Measure([&] { return closesocket(s); });
       },
       0, kUnchanged},
      {"closesocket twice",
       [] {
         Started started;
         const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
         // No socket may be opened between the two closes, since a new one could be given the same
         // handle value and the second close would then succeed on it.
         closesocket(s);
         return Measure([&] { return closesocket(s); });
       },
       SOCKET_ERROR, WSAENOTSOCK},
      {"inet_addr of 127.0.0.1",
       [] { return Measure([] { return inet_addr("127.0.0.1") == htonl(0x7F000001) ? 1 : 0; }); }, 1,
       kUnchanged},
      {"inet_addr of a short form, 127.1",
       [] { return Measure([] { return inet_addr("127.1") == htonl(0x7F000001) ? 1 : 0; }); }, 1,
       kUnchanged},
      {"inet_addr of 0.0.0.0", [] { return Measure([] { return inet_addr("0.0.0.0") == 0 ? 1 : 0; }); },
       1, kUnchanged},
      {"inet_addr of a name is INADDR_NONE",
       [] { return Measure([] { return inet_addr("time.example") == INADDR_NONE ? 1 : 0; }); }, 1,
       kUnchanged},
      {"inet_addr of a part above 255 is INADDR_NONE",
       [] { return Measure([] { return inet_addr("256.1.1.1") == INADDR_NONE ? 1 : 0; }); }, 1,
       kUnchanged},
      {"WSACleanup without a start", [] { return Measure([] { return WSACleanup(); }); }, SOCKET_ERROR,
       WSANOTINITIALISED},
  };
}

// The rows ask for the current environment only when they run, not while the table is built, so
// the environment must be set before the tests start.
TEST(Contract, Sockets) { contract::RunTable("sockets", Rows()); }

}  // namespace

/*
 * Puts a forwarding layer in front of the Linux sockets so that a test can change single outcomes.
 * The free functions at the end all work on one shared object, which Controls() builds on its
 * first call and whose constructor installs it in the layer. A socket call consults the control
 * that concerns it, and without one its arguments go on to the Linux sockets unchanged. A
 * resolver, granted version or startup error stays in force across tests until it is cleared.
 */
#include "socket_controls.h"

#include <netdb.h>

#include <array>
#include <atomic>
#include <mutex>

#include "layer/sockets.h"
#include "win/winsock_errors.h"

namespace testing_support {
namespace {

class ControlledSockets final : public layer::Sockets {
 public:
  ControlledSockets() { layer::InstallSockets(this); }

  int Startup(std::uint16_t requested, std::uint16_t* version, std::uint16_t* highest) override {
    // Zero means unset for both controls, and a startup error wins when both are set.
    if (const int error = startupError_.load()) return error;
    if (const WORD granted = granted_.load()) {
      *version = granted;
      *highest = granted;
      return 0;
    }
    return Real().Startup(requested, version, highest);
  }
  long Open(int family, int type, int protocol, int* error) override {
    if (Injected(SocketCall::kSocket, error)) return -1;
    return Real().Open(family, type, protocol, error);
  }
  int Connect(long id, std::uint32_t address, std::uint16_t port, int* error) override {
    if (Injected(SocketCall::kConnect, error)) return -1;
    return Real().Connect(id, address, port, error);
  }
  long Send(long id, const void* data, std::size_t length, int flags, int* error) override {
    if (Injected(SocketCall::kSend, error)) return -1;
    return Real().Send(id, data, length, flags, error);
  }
  long Receive(long id, void* data, std::size_t length, int flags, bool datagram, int* error) override {
    if (Injected(SocketCall::kRecv, error)) return -1;
    return Real().Receive(id, data, length, flags, datagram, error);
  }
  int Close(long id, int* error) override {
    // The real close runs first, so an injected failure does not keep the descriptor open; its
    // errno then replaces what the real close reported.
    const int closed = Real().Close(id, error);
    if (Injected(SocketCall::kClosesocket, error)) return -1;
    return closed;
  }
  int Wait(layer::WaitItem* items, std::size_t count, long long timeoutUs, int* error) override {
    if (Injected(SocketCall::kSelect, error)) return -1;
    return Real().Wait(items, count, timeoutUs, error);
  }
  int Resolve(const char* name, std::vector<std::uint32_t>* addresses) override {
    Resolver resolver;
    {
      // The resolver is copied under the lock and called outside it, so it may itself install
      // another resolver or inject a failure without deadlocking on mutex_.
      std::lock_guard lock(mutex_);
      resolver = resolver_;
    }
    return resolver ? HostResolverCode(resolver(name, addresses)) : Real().Resolve(name, addresses);
  }

  Resolver SetResolver(Resolver resolver) {
    std::lock_guard lock(mutex_);
    // After the swap the parameter holds the previous resolver, which the caller can install again
    // later.
    std::swap(resolver_, resolver);
    return resolver;
  }
  void SetGranted(WORD version) { granted_.store(version); }
  void SetStartupError(int error) { startupError_.store(error); }
  void Inject(SocketCall call, int err, int times) {
    std::lock_guard lock(mutex_);
    // Replaces what was left for this call instead of adding to it: 3 failures followed by a
    // request for 1 leave 1. A negative count is stored as 0.
    injected_[static_cast<std::size_t>(call)] = {err, times > 0 ? times : 0};
  }

 private:
  struct Failure {
    int err = 0;
    int times = 0;
  };
  static layer::Sockets& Real() { return layer::LinuxSockets(); }

  // Uses up one pending failure of this call. With times at 2, two calls get true and the third is
  // forwarded.
  bool Injected(SocketCall call, int* error) {
    std::lock_guard lock(mutex_);
    Failure& failure = injected_[static_cast<std::size_t>(call)];
    if (failure.times <= 0) return false;
    --failure.times;
    *error = failure.err;
    return true;
  }

  std::mutex mutex_;
  Resolver resolver_;
  std::atomic<WORD> granted_{0};
  std::atomic<int> startupError_{0};
  // Indexed by the SocketCall value, so a new enumerator needs another slot here.
  std::array<Failure, 6> injected_{};
};

ControlledSockets& Controls() {
  static ControlledSockets sockets;
  return sockets;
}

}  // namespace

int HostResolverCode(int wsaError) {
  switch (wsaError) {
    case 0: return 0;
    case WSAHOST_NOT_FOUND: return EAI_NONAME;
    case WSATRY_AGAIN: return EAI_AGAIN;
    case WSANO_RECOVERY: return EAI_FAIL;
    case WSANO_DATA: return EAI_NODATA;
    default: return wsaError;
  }
}

Resolver InstallResolver(Resolver resolver) { return Controls().SetResolver(std::move(resolver)); }
void SetWinsockGrantedVersion(WORD version) { Controls().SetGranted(version); }
void FailWinsockStartupWith(int error) { Controls().SetStartupError(error); }
void InjectSocketFailure(SocketCall call, int err, int times) { Controls().Inject(call, err, times); }

}  // namespace testing_support

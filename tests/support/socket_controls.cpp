/*
 * Puts one shared object in front of the Linux sockets, which looks for an override before it
 * forwards a call. Controls() creates it on first use and its constructor installs it in the
 * layer; the free functions at the end only change its state. The resolver and the counted
 * failures are guarded by a mutex, while the two startup settings are atomics that Startup reads
 * without it.
 */
#include "socket_controls.h"

#include <array>
#include <atomic>
#include <mutex>

#include "layer/sockets.h"

namespace testing_support {
namespace {

class ControlledSockets final : public layer::Sockets {
 public:
  ControlledSockets() { layer::InstallSockets(this); }

  layer::SocketResult<layer::SocketVersions> Startup(std::uint16_t requested) override {
    // Zero means not set for both values, and an error wins over a granted version when both are
    // set.
    if (const int error = startupError_.load()) return layer::SocketError::Errno(error);
    if (const WORD granted = granted_.load()) return layer::SocketVersions{granted, granted};
    return Real().Startup(requested);
  }
  layer::SocketResult<long> Open(int family, int type, int protocol) override {
    if (const auto error = Injected(SocketCall::kSocket); error.Failed()) return error;
    return Real().Open(family, type, protocol);
  }
  layer::SocketError Connect(long id, std::uint32_t address, std::uint16_t port) override {
    if (const auto error = Injected(SocketCall::kConnect); error.Failed()) return error;
    return Real().Connect(id, address, port);
  }
  layer::SocketResult<long> Send(long id, const void* data, std::size_t length, int flags) override {
    if (const auto error = Injected(SocketCall::kSend); error.Failed()) return error;
    return Real().Send(id, data, length, flags);
  }
  layer::SocketResult<long> Receive(long id, void* data, std::size_t length, int flags, bool datagram) override {
    if (const auto error = Injected(SocketCall::kRecv); error.Failed()) return error;
    return Real().Receive(id, data, length, flags, datagram);
  }
  layer::SocketError Close(long id) override {
    // The real close comes first so that an injected failure does not leave the descriptor open;
    // the injected error then replaces the real result.
    const layer::SocketError closed = Real().Close(id);
    if (const auto error = Injected(SocketCall::kClosesocket); error.Failed()) return error;
    return closed;
  }
  layer::SocketResult<int> Wait(layer::WaitItem* items, std::size_t count, long long timeoutUs) override {
    if (const auto error = Injected(SocketCall::kSelect); error.Failed()) return error;
    return Real().Wait(items, count, timeoutUs);
  }
  layer::SocketResult<std::vector<std::uint32_t>> Resolve(const char* name) override {
    Resolver resolver;
    {
      std::lock_guard lock(mutex_);
      // The copy lets the resolver run without the lock, so it may itself install another one or
      // make socket calls.
      resolver = resolver_;
    }
    if (!resolver) return Real().Resolve(name);
    std::vector<std::uint32_t> addresses;
    const layer::ResolveFailure failure = resolver(name, &addresses);
    if (failure != layer::ResolveFailure::kNone) return layer::SocketError::Resolve(failure);
    return addresses;
  }

  Resolver SetResolver(Resolver resolver) {
    std::lock_guard lock(mutex_);
    // After the swap the parameter holds the previous resolver, which the caller can put back
    // later.
    std::swap(resolver_, resolver);
    return resolver;
  }
  void SetGranted(WORD version) { granted_.store(version); }
  void SetStartupError(int error) { startupError_.store(error); }
  void Inject(SocketCall call, int err, int times) {
    std::lock_guard lock(mutex_);
    // This replaces whatever is left of an earlier injection for the call instead of adding to it.
    injected_[static_cast<std::size_t>(call)] = {err, times > 0 ? times : 0};
  }

 private:
  struct Failure {
    int err = 0;
    int times = 0;
  };
  // Goes straight to the Linux sockets, since the ones installed in the layer are this object and
  // would call back into it.
  static layer::Sockets& Real() { return layer::LinuxSockets(); }

  // The failure injected for this call, if one is due.
  layer::SocketError Injected(SocketCall call) {
    std::lock_guard lock(mutex_);
    Failure& failure = injected_[static_cast<std::size_t>(call)];
    if (failure.times <= 0) return {};
    // Each failure is used up as it is handed out: with `times` at 2, two calls fail and the third
    // is forwarded.
    --failure.times;
    return layer::SocketError::Errno(failure.err);
  }

  std::mutex mutex_;
  Resolver resolver_;
  std::atomic<WORD> granted_{0};
  std::atomic<int> startupError_{0};
  // One slot for each SocketCall, indexed by its value, so the size must grow with the enum.
  std::array<Failure, 6> injected_{};
};

ControlledSockets& Controls() {
  static ControlledSockets sockets;
  return sockets;
}

}  // namespace

Resolver InstallResolver(Resolver resolver) { return Controls().SetResolver(std::move(resolver)); }
void SetWinsockGrantedVersion(WORD version) { Controls().SetGranted(version); }
void FailWinsockStartupWith(int error) { Controls().SetStartupError(error); }
void InjectSocketFailure(SocketCall call, int err, int times) { Controls().Inject(call, err, times); }

}  // namespace testing_support

// The layer's handles: sockets, tokens and windows in one table, as the platform keeps
// its kernel objects. A handle is a value handed out once (multiples of 4 from
// 0x100 up, as the platform's look) and never again, so a stale or made-up handle
// names nothing and touches nothing. An object stays alive while a call holds it,
// even when another thread closes its handle meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace layer {

enum class HandleKind { kSocket, kToken, kWindow };

class HandleObject {
 public:
  explicit HandleObject(HandleKind kind) : kind_(kind) {}
  virtual ~HandleObject() = default;
  HandleObject(const HandleObject&) = delete;
  HandleObject& operator=(const HandleObject&) = delete;
  HandleKind Kind() const { return kind_; }

 private:
  HandleKind kind_;
};

class HandleTable {
 public:
  std::uintptr_t Add(std::shared_ptr<HandleObject> object);
  // The object of a handle of that kind; null for any other value.
  std::shared_ptr<HandleObject> Find(std::uintptr_t handle, HandleKind kind) const;
  // Takes the handle out of the table and returns its object; null when the
  // value names no object of that kind. The object lives on while calls hold it.
  std::shared_ptr<HandleObject> Remove(std::uintptr_t handle, HandleKind kind);
  // Takes out every handle of that kind whose object `which` selects. `which`
  // runs outside the table's lock, on the handles open when the call began, so
  // it may call into the table or block; a handle closed meanwhile stays closed
  // (and, its value never coming back, no other object is taken in its place).
  template <typename Which>
  std::vector<std::shared_ptr<HandleObject>> RemoveAll(HandleKind kind, Which which) {
    std::vector<std::shared_ptr<HandleObject>> removed;
    for (auto& [handle, object] : Snapshot(kind)) {
      if (!which(*object)) continue;
      if (auto taken = Remove(handle, kind)) removed.push_back(std::move(taken));
    }
    return removed;
  }
  // The open handles of a kind. Nothing in the layer calls it, so as an inline
  // function it is compiled only into the tests that ask it.
  std::size_t Count(HandleKind kind) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& entry : objects_) count += entry.second->Kind() == kind ? 1 : 0;
    return count;
  }

 private:
  // The open handles of a kind with their objects, copied under the lock.
  std::vector<std::pair<std::uintptr_t, std::shared_ptr<HandleObject>>> Snapshot(HandleKind kind) const;

  mutable std::mutex mutex_;
  std::map<std::uintptr_t, std::shared_ptr<HandleObject>> objects_;
  std::uintptr_t next_ = 0x100;
};

// The process's one table.
HandleTable& Handles();

}  // namespace layer

// The layer's one handle table (layer/handles.h).
#include "layer/handles.h"

namespace layer {

std::uintptr_t HandleTable::Add(std::shared_ptr<HandleObject> object) {
  std::lock_guard lock(mutex_);
  const std::uintptr_t handle = next_;
  next_ += 4;
  objects_.emplace(handle, std::move(object));
  return handle;
}

std::shared_ptr<HandleObject> HandleTable::Find(std::uintptr_t handle, HandleKind kind) const {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(handle);
  if (found == objects_.end() || found->second->Kind() != kind) return nullptr;
  return found->second;
}

std::shared_ptr<HandleObject> HandleTable::Remove(std::uintptr_t handle, HandleKind kind) {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(handle);
  if (found == objects_.end() || found->second->Kind() != kind) return nullptr;
  std::shared_ptr<HandleObject> object = std::move(found->second);
  objects_.erase(found);
  return object;
}

std::vector<std::pair<std::uintptr_t, std::shared_ptr<HandleObject>>> HandleTable::Snapshot(HandleKind kind) const {
  std::vector<std::pair<std::uintptr_t, std::shared_ptr<HandleObject>>> open;
  std::lock_guard lock(mutex_);
  for (const auto& [handle, object] : objects_) {
    if (object->Kind() == kind) open.emplace_back(handle, object);
  }
  return open;
}

HandleTable& Handles() {
  // Never destroyed: at exit the process's descriptors go with it, and closing
  // them then would go through implementations that may be gone already.
  static HandleTable* const table = new HandleTable;
  return *table;
}

}  // namespace layer

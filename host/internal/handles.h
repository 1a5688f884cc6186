// Handle tables of the host. Every kind of object (database, view,
// document, memory block, status line, mail file, ...) has its own table,
// but all draw their numbers from one space, so that a handle of one kind
// passed where another is expected is an unknown handle, not a mix-up.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "host/host_types.h"

namespace host {

// Takes a free handle number (never 0); 0 when all are in use.
HostHandle AllocateHandleNumber();
// Gives a number back.
void ReleaseHandleNumber(HostHandle handle);

template <typename T>
class HandleTable {
 public:
  // Stores the object under a new handle; 0 (and the object dropped) when
  // no handle is free.
  HostHandle Add(std::unique_ptr<T> object) {
    HostHandle h = AllocateHandleNumber();
    if (h == 0) return 0;
    objects_[h] = std::move(object);
    return h;
  }
  T* Get(HostHandle h) const {
    auto it = objects_.find(h);
    return it == objects_.end() ? nullptr : it->second.get();
  }
  // Takes the object out; nullptr for an unknown handle.
  std::unique_ptr<T> Remove(HostHandle h) {
    auto it = objects_.find(h);
    if (it == objects_.end()) return nullptr;
    std::unique_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    ReleaseHandleNumber(h);
    return object;
  }
  template <typename F>
  void ForEach(F f) const {
    for (const auto& [h, object] : objects_) f(h, *object);
  }
  // Removes every object (HostTerm), newest first.
  void Clear() {
    while (!objects_.empty()) Remove(std::prev(objects_.end())->first);
  }
  bool empty() const { return objects_.empty(); }

 private:
  std::map<HostHandle, std::unique_ptr<T>> objects_;
};

}  // namespace host

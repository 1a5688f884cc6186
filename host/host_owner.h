// Owners of host handles: each owner holds at most one handle of its kind
// and releases it with the host's close (or, for a memory block, free)
// when it goes, so that what a routine holds is released on every path,
// in the reverse order of taking when the owners are declared in the order
// of taking. Owners move and never copy.
//
//   HostDatabase db;
//   if (HostOpenDatabase("NAMES", db.Receive()) != kHostOk) return ...;
//   HostDocument doc;
//   if (HostOpenDocument(db.get(), id, 0, doc.Receive()) != kHostOk) return ...;
//   ...  // doc is closed, then db
//
// Where the result of a close matters, Close() releases at once and gives
// the host's status.
#pragma once

#include <utility>

#include "host/host.h"

template <HostStatus (*ReleaseHandle)(HostHandle)>
class HostOwner {
 public:
  HostOwner() = default;
  // Takes over a handle (0: nothing).
  explicit HostOwner(HostHandle handle) : handle_(handle) {}
  ~HostOwner() { (void)Close(); }

  HostOwner(HostOwner&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  HostOwner& operator=(HostOwner&& other) noexcept {
    if (this != &other) {
      (void)Close();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  HostOwner(const HostOwner&) = delete;
  HostOwner& operator=(const HostOwner&) = delete;

  // The handle held; 0 when none.
  HostHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != 0; }

  // Where an opening operation stores the new handle. Whatever the owner
  // held is released first; an operation that fails leaves 0 (nothing).
  HostHandle* Receive() {
    (void)Close();
    return &handle_;
  }

  // Releases the handle now. Gives the host's status of the release, 0
  // when nothing was held.
  HostStatus Close() {
    if (handle_ == 0) return kHostOk;
    return ReleaseHandle(std::exchange(handle_, 0));
  }

  // Gives the handle up without releasing it; the caller owns it then.
  [[nodiscard]] HostHandle Release() { return std::exchange(handle_, 0); }

 private:
  HostHandle handle_ = 0;
};

using HostDatabase = HostOwner<HostCloseDatabase>;
using HostView = HostOwner<HostCloseView>;
using HostDocument = HostOwner<HostCloseDocument>;
using HostMemory = HostOwner<HostFreeMemory>;
using HostMailFile = HostOwner<HostMailCloseFile>;
using HostMailMessage = HostOwner<HostMailCloseMessage>;

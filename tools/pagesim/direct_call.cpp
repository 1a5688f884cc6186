#include "tools/pagesim/direct_call.h"

#include <algorithm>

namespace pagesim {
namespace {

// While a call is up the service is ticked at least this often, as the
// modem does.
constexpr uint64_t kServiceTickMs = 100;

}  // namespace

DirectCall::DirectCall(uint64_t now, const LineFaults& faults, LineService& service)
    : service_(service), output_(faults), now_(now), lastTick_(now) {
  service_.Connected(now, *this);
  if (hangupAsked_) Close(now);
}

DirectCall::~DirectCall() {
  if (open_) service_.Disconnected(now_);
}

void DirectCall::Send(std::string_view bytes) { output_.Push(now_, bytes); }

void DirectCall::EndCall() { hangupAsked_ = true; }

void DirectCall::Close(uint64_t now) {
  if (!open_) return;
  open_ = false;
  service_.Disconnected(now);
}

void DirectCall::Receive(uint64_t now, std::string_view bytes) {
  now_ = now;
  // Byte by byte, so that nothing after the service's hang-up reaches it.
  for (size_t i = 0; i < bytes.size() && open_; ++i) {
    service_.Received(now, bytes.substr(i, 1), *this);
    if (hangupAsked_) Close(now);
  }
}

void DirectCall::Tick(uint64_t now) {
  now_ = now;
  if (!open_) return;
  service_.Tick(now, *this);
  lastTick_ = now;
  if (hangupAsked_) Close(now);
}

void DirectCall::PeerClosed(uint64_t now) {
  now_ = now;
  output_.Clear();
  Close(now);
}

uint64_t DirectCall::NextEvent() const {
  uint64_t next = output_.NextDue();
  if (open_) next = std::min(next, lastTick_ + kServiceTickMs);
  return next;
}

}  // namespace pagesim

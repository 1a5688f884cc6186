// The WCTP side of one pass over a service's mail file: the session (made
// when the first page goes out, so one connection carries every page of
// the pass) and the trace of every request and reply, the security code
// masked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gateway/transport/wctp/wctp_outcome.h"
#include "gateway/transport/wctp/wctp_request.h"
#include "gateway/transport/wctp/wctp_session.h"

namespace gateway {

// Where the trace goes: a heading of the gateway's own (one line), and a
// text as it went over the line or came back, with the part that must not
// be shown (the security code) given by offset and length.
struct WctpTraceSink {
  std::function<void(std::string_view heading)> heading;
  std::function<void(std::string_view text, size_t secretOffset, size_t secretLength)> text;
};

class WctpPass {
 public:
  // Nothing is connected yet. An empty sink traces nothing.
  WctpPass(WctpEndpoint endpoint, WctpTraceSink trace);
  ~WctpPass();
  WctpPass(const WctpPass&) = delete;
  WctpPass& operator=(const WctpPass&) = delete;

  // Sends one page's request and tells what came of it. The security code
  // is masked wherever it would be shown: in the request's trace, and in
  // the reply's trace, the carrier's text and the detail should the carrier
  // quote it.
  WctpVerdict Send(const WctpSubmit& submit);

 private:
  WctpEndpoint endpoint_;
  WctpTraceSink trace_;
  std::unique_ptr<WctpSession> session_;
};

}  // namespace gateway

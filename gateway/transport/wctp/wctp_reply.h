// Reading the carrier's answer to a wctp-SubmitRequest: the
// wctp-Confirmation with its wctp-Success or wctp-Failure. Parsed with
// libxml2 with the network, external entities and DTD loading off; a
// reply larger than kWctpReplyMax, or one that declares any entity (the
// way an XML bomb works), is not read at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway {

// The largest reply read; a confirmation is a few hundred bytes.
inline constexpr size_t kWctpReplyMax = 64 * 1024;
// The longest carrier text kept.
inline constexpr size_t kWctpTextMax = 160;

struct WctpReply {
  enum class Kind {
    kSuccess,  // wctp-Success
    kFailure,  // wctp-Failure
    kNotWctp,  // anything else: not XML, not a confirmation, refused
  };
  Kind kind = Kind::kNotWctp;
  // successCode or errorCode; -1 when it is missing or not a number of
  // three digits at most.
  int code = -1;
  // successText or errorText (or the element's text when the attribute is
  // missing), fit for a log line: control characters become blanks, outer
  // blanks go, at most kWctpTextMax bytes (never half a UTF-8 character).
  // For kNotWctp what was wrong with the reply, in the gateway's words.
  std::string text;
};

WctpReply ParseWctpReply(std::string_view body);

}  // namespace gateway

// The WCTP request the gateway sends for one page: one wctp-SubmitRequest
// of version wctp-dtd-v1r3 (doc/wctp.md, doc/wctp_v1r3.dtd), built with
// libxml2 so that every text and attribute is escaped as XML wants it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway {

inline constexpr char kWctpVersion[] = "wctp-dtd-v1r3";
inline constexpr char kWctpDtdSystemId[] = "http://dtd.wctp.org/wctp-dtd-v1r3.dtd";

// What one wctp-SubmitRequest carries.
struct WctpSubmit {
  std::string senderId;         // wctp-Originator senderID
  std::string securityCode;     // wctp-Originator securityCode; left out when empty
  std::string messageId;        // wctp-MessageControl messageID
  std::string recipientId;      // wctp-Recipient recipientID: the PIN
  std::string text;             // wctp-Alphanumeric: the page text
  std::string submitTimestamp;  // wctp-SubmitHeader submitTimestamp, YYYY-MM-DDTHH:MM:SS
};

// A request as sent, and where its security code stands in it (the
// characters of the securityCode attribute's value, as escaped), so that
// the trace can show it masked. secretLength is 0 without a security code.
struct WctpRequest {
  std::string xml;
  size_t secretOffset = 0;
  size_t secretLength = 0;
};

// The wctp-Operation (UTF-8, with its DOCTYPE line) for one page; allowResponse
// is false. Texts are taken as UTF-8; a character XML cannot carry (a
// control character other than tab, line feed and carriage return, or a
// byte that is not UTF-8) becomes a blank, so the request is always
// well-formed.
WctpRequest BuildWctpSubmitRequest(const WctpSubmit& submit);

// The request as it may be shown: every character of the security code
// replaced by "*".
std::string WctpMaskedRequest(const WctpRequest& request);

// submitTimestamp for a calendar time (seconds since 1970), in UTC.
std::string WctpTimestamp(long long unixSeconds);

}  // namespace gateway

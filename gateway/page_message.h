// PageMessage: one page on its way from a service's mail file to the paging
// company and the page log. One record serves a whole scan of a mail file;
// the scan refills its fields per message and per recipient, the person
// lookup may change its limits, and the TAP layer composes its text, cuts
// it into numbered parts when the service allows, and copies each into the
// block being sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/host_types.h"

namespace gateway {

// Longest texts of a page, in characters.
inline constexpr size_t kPinMax = 20;
inline constexpr size_t kAccessCodeMax = 20;
inline constexpr size_t kOriginatorMax = 255;
inline constexpr size_t kSubjectMax = 255;
inline constexpr size_t kReturnReceiptMax = 4;

// A page the company accepted for a recipient: its part number (0 when
// the text went as one page) and the length of its text.
struct PageSent {
  uint16_t part = 0;
  uint16_t length = 0;
  auto operator<=>(const PageSent&) const = default;
};

struct PageMessage {
  std::string pin;         // pager identification number, at most kPinMax
  std::string accessCode;  // sent in front of the text, at most kAccessCodeMax
  std::string originator;  // the mail's originator, at most kOriginatorMax
  std::string subject;     // the mail's subject, at most kSubjectMax
  // Where the composed text goes: its first character and the room that
  // follows it in the caller's buffer (the TAP block). Not owned; the text
  // is never written beyond it.
  std::span<char> text;
  uint16_t textLength = 0;        // characters of the composed text
  uint16_t maxMessageLength = 0;  // longest text allowed for this page
  uint16_t pagerType = 0;         // kPagerTypeNumeric: numeric-only pager
  uint16_t messageContents = 0;   // kContentSender | kContentSubject | kContentBody
  HostHandle messageHandle = 0;   // the open mail message whose body is read
  std::string returnReceipt;      // the mail's return-receipt item; "1" asks
                                  // for a confirmation
  uint16_t maxParts = 0;   // numbered parts a longer text may become (0, 1: it is cut)
  uint16_t partsDone = 0;  // parts accepted by an earlier attempt: PageSend sends the rest
  uint16_t partNumber = 0;     // the part of the block being sent or logged (0: not split)
  std::string blockText;       // the text of the block being sent (set by PageSend)
  std::vector<PageSent> sent;  // the pages the company accepted in the last PageSend
  // What tells this page from every other of its mail file (the mail file,
  // the message, its posting time, the recipient), the same on every
  // attempt; WCTP derives the page's messageID from it.
  std::string identity;
  // The text that fills the "%s" of the reason a page was not sent (the
  // carrier's code and text of a WCTP refusal); empty for the others.
  std::string reasonArgument;

  // The composed text (textLength characters at text).
  std::string_view ComposedText() const {
    return {text.data(), textLength <= text.size() ? textLength : text.size()};
  }
};

}  // namespace gateway

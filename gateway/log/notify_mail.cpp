#include "gateway/log/notify_mail.h"

#include <algorithm>

#include "host/host.h"

namespace gateway {

namespace {

// A body line holds at most this many characters when the text goes on.
constexpr size_t kLineMax = 81;
// A rest of at most this many characters is the last line.
constexpr size_t kLastLineMax = 80;

}  // namespace

uint16_t NotifyLineLength(uint16_t remaining, std::string_view text) {
  size_t rest = std::min<size_t>(remaining, text.size());
  if (rest <= kLastLineMax) return static_cast<uint16_t>(rest);
  size_t blank = text.substr(0, kLineMax).rfind(' ');
  if (blank == std::string_view::npos) return kLineMax;
  return static_cast<uint16_t>(blank + 1);
}

HostStatus NotifyMail(std::string_view recipient, std::string_view sender,
                      std::string_view subject, std::string_view body) {
  static const NotifyMailHost host;
  return NotifyMailThrough(host, recipient, sender, subject, body);
}

HostStatus NotifyMailThrough(const NotifyMailHost& host, std::string_view recipient,
                             std::string_view sender, std::string_view subject,
                             std::string_view body) {
  HostHandle message = 0;
  HostStatus status = host.createMessage(0, &message);
  if (status != kHostOk) return status;

  // Single items that fail leave the notice without them; it goes out anyway.
  if (!sender.empty()) (void)host.setHeaderItem(message, kMailItemFrom, sender);
  if (!recipient.empty()) {
    (void)host.setHeaderItem(message, kMailItemSendTo, recipient);
    (void)host.setHeaderItem(message, kMailItemRecipients, recipient);
    (void)host.setHeaderItem(message, kMailItemRouteTo, recipient);
  }
  if (!subject.empty()) (void)host.setHeaderItem(message, kMailItemSubject, subject);
  if (!body.empty()) {
    HostHandle buffer = 0;
    uint32_t size = 0;
    if (host.createBody(&buffer, &size) == kHostOk) {
      std::string_view rest = body;
      while (!rest.empty()) {
        uint16_t remaining = static_cast<uint16_t>(std::min<size_t>(rest.size(), 0xFFFF));
        size_t n = NotifyLineLength(remaining, rest);
        if (n == 0) break;
        (void)host.appendBodyLine(buffer, &size, rest.substr(0, n));
        rest.remove_prefix(n);
      }
      (void)host.addBody(message, buffer, size, 0, 0);
    }
  }
  (void)host.sendMessage(message);
  return kHostOk;
}

}  // namespace gateway

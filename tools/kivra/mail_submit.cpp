/*
 * Builds a message through the host's mail calls and hands it to the router's mailbox. One status
 * runs through the building steps, so the first failure skips the rest and is reported once. The
 * owner object holds the message until Release gives it up to the send call; the plain handle used
 * in between is only borrowed.
 */
#include "tools/kivra/mail_submit.h"

#include <string_view>

#include "host/host_owner.h"
#include "tools/kivra/cli.h"

namespace kivra {

bool SubmitMail(const OutgoingMail& mail, std::string* error) {
  HostMailMessage owner;
  HostStatus s = HostMailCreateMessage(0, owner.Receive());
  const HostHandle message = owner.get();
  if (s != kHostOk) {
    *error = "cannot create the message: " + StatusText(s);
    return false;
  }
  s = HostMailSetHeaderItem(message, kMailItemFrom, mail.from);
  if (s == kHostOk) s = HostMailSetHeaderItem(message, kMailItemSendTo, mail.to);
  if (s == kHostOk) s = HostMailSetHeaderItem(message, kMailItemSubject, mail.subject);
  if (s == kHostOk && mail.receipt) s = HostMailSetHeaderItem(message, kMailItemReturnReceipt, "1");
  if (s == kHostOk && !mail.body.empty()) {
    HostHandle buffer = 0;
    uint32_t size = 0;
    s = HostMailCreateBody(&buffer, &size);
    std::string_view rest = mail.body;
    // "a\r\nb" is appended as "a" and "b". A body that ends in "\n" gets an empty last line,
    // because the loop stops only after the piece with no "\n" behind it.
    while (s == kHostOk) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      s = HostMailAppendBodyLine(buffer, &size, line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    if (s == kHostOk) s = HostMailAddBody(message, buffer, size, 0, 0);
  }
  if (s != kHostOk) {
    *error = "cannot build the message: " + StatusText(s);
    return false;
  }
  // The router takes the message over, whatever the answer.
  s = HostMailSendMessage(owner.Release());
  if (s != kHostOk) {
    *error = "cannot submit the message: " + StatusText(s);
    return false;
  }
  return true;
}

}  // namespace kivra

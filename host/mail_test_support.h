// Test support for mail: an installation with an address book, a mail
// template and a mailbox, and helpers to send, route and read mail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/router.h"
#include "host/test_support.h"

namespace host {

// One message of a mail file as the tests look at it.
struct StoredMessage {
  DocumentId id = 0;
  std::string form, from, subject, body, route_key;
  std::vector<std::string> recipients, states, reasons, intended, failures;
};

class MailInstallation : public TempInstallation {
 public:
  explicit MailInstallation(std::string_view extra_ini_lines = "");

  void AddPerson(std::string_view full_name, std::string_view mail_file);
  void AddDomain(std::string_view domain, std::string_view mail_file);

  // Submits a message as a mail client would; `to` may list several
  // addresses separated by ",".
  void Send(std::string_view from, std::string_view to, std::string_view subject,
            std::string_view body = "", bool receipt = false);
  RouteOutcome Route(HostStatus expected = 0);

  // The messages of a mail file (name as the address book gives it), oldest
  // first; empty when the file does not exist.
  std::vector<StoredMessage> Messages(std::string_view mail_file) const;
};

}  // namespace host

// A mail as a user's mail client submits it: built from its parts and put
// into the router's mailbox (kivra mail send, kivra page).
#pragma once

#include <string>

#include "host/host.h"

namespace kivra {

struct OutgoingMail {
  std::string from;
  std::string to;  // addresses separated by ","
  std::string subject;
  std::string body;      // lines separated by "\n" (a "\r" before one is dropped)
  bool receipt = false;  // a return receipt is asked for
};

// Builds the message and submits it to mail.box. Gives true, or false with
// *error saying which step failed and the host's text for it.
bool SubmitMail(const OutgoingMail& mail, std::string* error);

}  // namespace kivra

// Mail leaving the server: a message for addresses outside it, written as
// a complete RFC 5322 message (with GMime) for the machine's mail command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct OutgoingMail {
  std::string from_name;     // display name ("" for none)
  std::string from_address;  // addr-spec
  std::vector<std::string> to;  // addr-specs (see OutsideAddress)
  std::string subject;
  std::string body;          // UTF-8, lines separated by "\n"
  // "auto-replied" (reports), "auto-generated" (notices), "" (a person's mail).
  std::string auto_submitted;
  std::string message_id;    // without the angle brackets
  std::string date;          // local time "YYYY-MM-DD HH:MM:SS"
};

// The message: Date, Message-ID, From, To, Subject, MIME-Version,
// Auto-Submitted (when set) and a text/plain; charset=UTF-8 body in the
// transfer encoding that keeps it 7-bit; lines end in "\n" as the mail
// command reads them. Control characters in the subject and the display
// name become blanks, so no header can be added through them.
std::string FormatOutgoingMail(const OutgoingMail& mail);

// The address of a recipient written "user@domain" or "Name <user@domain>":
// its addr-spec, or "" when it is not exactly one such address of printable
// ASCII with a user and a domain.
std::string OutsideAddress(std::string_view recipient);

// A name as the user part of an address: "Pager Gateway Daemon" becomes
// "Pager.Gateway.Daemon" (every run of characters an address cannot hold
// unquoted is one "."); "postmaster" when nothing is left.
std::string AddressUserName(std::string_view name);

}  // namespace host

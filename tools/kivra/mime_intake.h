// Mail as the machine's mail server hands it over (one RFC 5322 message)
// turned into what a Kivra message holds: the sender's name, the subject
// and the body as plain UTF-8 text.
//
// MIME is read with GMime: encoded words in the subject and display
// names, quoted-printable and base64 bodies, and the declared charset
// (text without a usable one is taken as UTF-8 when it is valid UTF-8,
// else in the charsets GMime falls back on). The body is the first
// text/plain part that is not an attachment (so multipart/alternative
// gives its plain text); without one, the first such text/html part
// turned into plain text; attachments and attached messages are left
// out. Line ends become "\n", a signature block (from the last line
// "-- " on) and blank lines at the end are dropped.
#pragma once

#include <string>
#include <string_view>

namespace kivra {

struct IncomingMail {
  std::string from_name;     // the From display name ("" when it has none)
  std::string from_address;  // the From address ("" when there is none)
  std::string subject;
  std::string body;          // lines joined by "\n"
  bool auto_submitted = false;  // Auto-Submitted other than "no" (RFC 3834)
};

// Reads one message. False (and *error) for input that is no message: empty,
// or without a header block.
bool ParseIncomingMail(std::string_view raw, IncomingMail* mail, std::string* error);

// HTML (UTF-8) as plain text: the text of the document without scripts,
// styles and the head; blocks and line breaks start new lines; blanks
// within a line collapsed; at most one blank line in a row.
std::string HtmlToText(std::string_view html);

}  // namespace kivra

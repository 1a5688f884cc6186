/*
 * Turns mail for outside addresses into the text of a complete message and prepares the addresses
 * that go into it. FormatOutgoingMail fills a GMime message with headers and a body part and
 * renders it as a string; OutsideAddress lets GMime parse a recipient and then compares the result
 * with what was written. AddressUserName works on the characters alone. Functions that use GMime
 * call StartGMime first, and the objects they create sit in unique_ptrs, so early returns release
 * them too.
 */
#include "host/mail_out.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace host {
namespace {

// GMime has to be initialised before its other calls. With call_once this happens a single time,
// and threads arriving meanwhile wait until it is done.
void StartGMime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Drops one reference, which need not destroy the object: the message keeps its own reference to
// the body part.
struct Unref {
  void operator()(void* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
struct FreeText {
  void operator()(char* text) const { g_free(text); }
};
struct FreeDate {
  void operator()(GDateTime* date) const { g_date_time_unref(date); }
};
struct FreeOptions {
  void operator()(GMimeFormatOptions* options) const { g_mime_format_options_free(options); }
};

// Works byte by byte, so "\r\n" becomes two blanks. The cast keeps UTF-8 bytes from 0x80 up
// intact; as negative chars they would compare below 0x20.
std::string Blanked(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return out;
}

// The characters of an unquoted local part (RFC 5322 atext) besides ".".
bool IsAtext(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

// Falls back to the current time when the text lacks one of the six numbers or they form no date,
// such as month 13. The caller owns the result.
GDateTime* LocalDate(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                  &second) == 6) {
    if (GDateTime* date = g_date_time_new_local(year, month, day, hour, minute, second))
      return date;
  }
  return g_date_time_new_now_local();
}

}  // namespace

// A "." in the name is a separator like any other, and separators at the start add nothing.
// Looking at the last character written folds a run into one dot: "Neil, Pat" gives "Neil.Pat".
std::string AddressUserName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (IsAtext(c)) {
      out += c;
    } else if (!out.empty() && out.back() != '.') {
      out += '.';
    }
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out.empty() ? "postmaster" : out;
}

std::string OutsideAddress(std::string_view recipient) {
  // Control characters and bytes outside ASCII are refused before GMime sees the text, so a line
  // break never reaches the parser.
  if (std::any_of(recipient.begin(), recipient.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
      }))
    return {};
  StartGMime();
  std::unique_ptr<InternetAddressList, Unref> list(
      internet_address_list_parse(nullptr, std::string(recipient).c_str()));
  if (list == nullptr || internet_address_list_length(list.get()) != 1) return {};
  InternetAddress* address = internet_address_list_get_address(list.get(), 0);
  // A group is a valid entry of an address list too, but has no single address to send to.
  if (!INTERNET_ADDRESS_IS_MAILBOX(address)) return {};
  const char* spec = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
  std::string addr = spec == nullptr ? "" : spec;
  size_t at = addr.rfind('@');
  // The address as written: not one that GMime made by dropping comments.
  if (at == std::string::npos || at == 0 || at + 1 == addr.size() ||
      addr.find_first_of(" \"\\<>()[],;:") != std::string::npos ||
      recipient.find(addr) == std::string_view::npos)
    return {};
  return addr;
}

std::string FormatOutgoingMail(const OutgoingMail& mail) {
  StartGMime();
  std::unique_ptr<GMimeMessage, Unref> message(g_mime_message_new(TRUE));
  // The blanked name is a temporary that lives until the end of this statement, so its pointer
  // stays valid during the call.
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM,
                             mail.from_name.empty() ? nullptr : Blanked(mail.from_name).c_str(),
                             mail.from_address.c_str());
  for (const std::string& to : mail.to)
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, to.c_str());
  g_mime_message_set_subject(message.get(), Blanked(mail.subject).c_str(), "utf-8");
  std::unique_ptr<GDateTime, FreeDate> date(LocalDate(mail.date));
  g_mime_message_set_date(message.get(), date.get());
  g_mime_message_set_message_id(message.get(), mail.message_id.c_str());
  if (!mail.auto_submitted.empty()) {
    g_mime_object_set_header(GMIME_OBJECT(message.get()), "Auto-Submitted",
                             mail.auto_submitted.c_str(), nullptr);
  }
  std::unique_ptr<GMimeTextPart, Unref> part(g_mime_text_part_new_with_subtype("plain"));
  const std::string body =
      mail.body.empty() || mail.body.back() == '\n' ? mail.body : mail.body + "\n";
  g_mime_text_part_set_text(part.get(), body.c_str());
  // Setting the text also sets a charset, so this has to come after it.
  g_mime_text_part_set_charset(part.get(), "UTF-8");
  GMimePart* mimePart = GMIME_PART(part.get());
  // The encoding is chosen by looking at the content, so the text must already be in place.
  g_mime_part_set_content_encoding(
      mimePart, g_mime_part_get_best_content_encoding(mimePart, GMIME_ENCODING_CONSTRAINT_7BIT));
  g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part.get()));
  std::unique_ptr<GMimeFormatOptions, FreeOptions> options(g_mime_format_options_new());
  g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_UNIX);
  std::unique_ptr<char, FreeText> text(
      g_mime_object_to_string(GMIME_OBJECT(message.get()), options.get()));
  return text == nullptr ? std::string() : std::string(text.get());
}

}  // namespace host

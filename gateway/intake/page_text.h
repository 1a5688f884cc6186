// The page logic that needs no modem: the recipient's user name split into
// PIN and access code, the page text composed from originator, subject and
// body within the page's limit, and the numeric-pager test.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "gateway/page_message.h"
#include "host/host_types.h"

namespace gateway {

// Fills page.pin and page.accessCode from a recipient's user name.
// PIN: the characters before the first ":", "@" or "/", blanks, tabs and
// "-" left out; only the first 20 characters of the name contribute.
// Access code: when that ":" is not the name's first character, the
// characters after it up to "@", blanks and tabs left out, at most 20.
// Otherwise the access code is empty.
void PageSplitAddress(PageMessage& page, std::string_view userName);

// Copies up to where.size() characters of the body of a mail message into
// where; gives the number copied.
using PageBodyReader = std::function<uint16_t(HostHandle message, std::span<char> where)>;

// Composes the page text at page.text from what page.messageContents asks
// for: the originator (without a leading "CN=", up to "@", "/" or the word
// " at "), the subject and the body (read through readBody), joined by the
// separator ": " (a single blank for a numeric pager), then spelled in
// ASCII (ascii_fold.h). The text takes at most page.maxMessageLength
// characters and never more than page.text holds. Sets page.textLength
// and gives it.
uint16_t PageComposeText(PageMessage& page, const PageBodyReader& readBody);
// The same, reading the body with PageBodyText.
uint16_t PageComposeText(PageMessage& page);

// 1 when every one of the textLength characters at page.text is a digit,
// "-" or a blank (also for an empty text), else 0.
[[nodiscard]] int PageIsNumeric(const PageMessage& page);

}  // namespace gateway

/*
 * Splits a recipient's name into PIN and access code, and composes the page text directly in the
 * page's own buffer. A writer keeps count of the room while originator, subject and body are added
 * in that order; the result is then folded to ASCII in place and its length stored in the page.
 * The buffer and the limit must be set before composing, and the numeric test is meaningful only
 * after it.
 */
#include "gateway/intake/page_text.h"

#include <algorithm>

#include "gateway/intake/ascii_fold.h"
#include "gateway/intake/page_body.h"
#include "gateway/pager_config.h"

namespace gateway {

namespace {

// Only this many characters of a user name can contribute to the PIN.
constexpr size_t kPinScanMax = 20;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Writes characters at page.text within the smaller of the page's limit
// and the room its buffer offers.
class TextWriter {
 public:
  explicit TextWriter(PageMessage& page)
      : out_(page.text), room_(std::min<size_t>(page.maxMessageLength, page.text.size())) {}

  size_t room() const { return room_; }
  size_t length() const { return length_; }

  // Characters beyond the room are dropped silently; length_ and room_ always add up to the room
  // at the start.
  void Put(char c) {
    if (room_ == 0) return;
    out_[length_++] = c;
    --room_;
  }
  void Put(std::string_view s) {
    for (char c : s) Put(c);
  }
  // Takes the last n characters back.
  void TakeBack(size_t n) {
    // Without this bound the unsigned length would wrap below zero.
    n = std::min(n, length_);
    length_ -= n;
    room_ += n;
  }
  // Lets a reader write directly into the free space; the characters count only once Advance is
  // told of them.
  std::span<char> Rest() const { return out_.subspan(length_, room_); }
  void Advance(size_t n) {
    n = std::min(n, room_);
    length_ += n;
    room_ -= n;
  }

 private:
  std::span<char> out_;
  size_t room_;
  size_t length_ = 0;
};

// True when the originator's name ends at position i: "@", "/", or the
// word "at" between blanks.
bool OriginatorEndsAt(std::string_view s, size_t i) {
  char c = s[i];
  if (c == '@' || c == '/') return true;
  // Three characters must follow the blank, so a name that ends in " at" is kept whole, and "Pat
  // Atkins" fails at the "k".
  if (c != ' ' || i + 3 >= s.size()) return false;
  char a = s[i + 1], t = s[i + 2];
  return (a == 'A' || a == 'a') && (t == 'T' || t == 't') && s[i + 3] == ' ';
}

}  // namespace

void PageSplitAddress(PageMessage& page, std::string_view userName) {
  page.pin.clear();
  page.accessCode.clear();
  size_t i = 0;
  // Skipped characters count towards the 20 as well. A ":" at index 20 is still seen by the test
  // after the loop, one at index 21 is not.
  for (; i < userName.size() && i < kPinScanMax; ++i) {
    char c = userName[i];
    if (c == ':' || c == '@' || c == '/') break;
    if (IsBlankOrTab(c) || c == '-') continue;
    page.pin.push_back(c);
  }
  // A ":" that stands first leaves no PIN to go with the code.
  if (i == 0 || i >= userName.size() || userName[i] != ':') return;
  // Here the limit counts the characters kept, not those scanned, and "-", "/" and further colons
  // belong to the code.
  for (++i; i < userName.size() && page.accessCode.size() < kAccessCodeMax; ++i) {
    char c = userName[i];
    if (c == '@') break;
    if (IsBlankOrTab(c)) continue;
    page.accessCode.push_back(c);
  }
}

uint16_t PageComposeText(PageMessage& page, const PageBodyReader& readBody) {
  TextWriter out(page);
  const std::string_view separator = page.pagerType == kPagerTypeNumeric ? " " : ": ";
  bool originatorTaken = false;
  bool subjectTaken = false;
  bool complete = false;

  if ((page.messageContents & kContentSender) != 0 && out.room() != 0) {
    originatorTaken = true;
    std::string_view from = page.originator;
    if (from.starts_with("CN=")) from.remove_prefix(3);
    for (size_t i = 0; i < from.size() && out.room() != 0; ++i) {
      if (OriginatorEndsAt(from, i)) break;
      out.Put(from[i]);
    }
    // Fewer than two characters cannot hold ": ", so the page ends here: a name of ten with a
    // limit of 11 stays without a separator.
    complete = out.room() < 2;
  }

  if (!complete && (page.messageContents & kContentSubject) != 0 && out.room() != 0) {
    if (originatorTaken && !page.subject.empty()) out.Put(separator);
    // Set even for an empty subject, so a body after it still gets a separator: ": Meet".
    subjectTaken = true;
    for (size_t i = 0; i < page.subject.size() && out.room() != 0; ++i) out.Put(page.subject[i]);
    complete = out.room() < 2;
  }

  if (!complete && (page.messageContents & kContentBody) != 0 && out.room() != 0) {
    size_t separatorWritten = 0;
    if (originatorTaken || subjectTaken) {
      size_t before = out.length();
      out.Put(separator);
      separatorWritten = out.length() - before;
    }
    uint16_t copied = 0;
    if (out.room() != 0 && readBody) {
      std::span<char> rest = out.Rest();
      copied = readBody(page.messageHandle, rest.first(std::min<size_t>(rest.size(), 0xFFFF)));
      out.Advance(copied);
    }
    // An empty or unreadable body must not leave the page ending in a separator.
    if (copied == 0) out.TakeBack(separatorWritten);
  }

  // Folding can lengthen the text, as when a euro sign becomes "EUR", so it gets the whole
  // permitted span and not just the part in use.
  page.textLength = static_cast<uint16_t>(AsciiFoldInPlace(
      page.text.first(std::min<size_t>(page.maxMessageLength, page.text.size())), out.length()));
  return page.textLength;
}

uint16_t PageComposeText(PageMessage& page) { return PageComposeText(page, PageBodyText); }

int PageIsNumeric(const PageMessage& page) {
  for (char c : page.ComposedText()) {
    // A ":" fails here, which is why numeric pagers get a plain blank as separator.
    if ((c < '0' || c > '9') && c != '-' && c != ' ') return 0;
  }
  return 1;
}

}  // namespace gateway

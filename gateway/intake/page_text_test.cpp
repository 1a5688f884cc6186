/*
 * Checks address splitting, text composing and the numeric test on pages built in memory, without
 * a mail or a host. Splitting and composing run through tables whose labels name the failing case.
 * For composing, the fixture supplies the buffer and a reader that takes the body from a string,
 * so limits and missing bodies can be set up exactly.
 */
#include "gateway/intake/page_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/pager_config.h"

namespace gateway {
namespace {

struct SplitCase {
  const char* label;
  std::string name;
  std::string pin;
  std::string accessCode;
};

TEST(PageSplitAddressTest, SplitsUserNameIntoPinAndAccessCode) {
  // In "blanks and dashes around the colon" the PIN loop drops the dash and the blanks and stops
  // at the colon; the code then loses its blanks and ends at "@", giving 5551234 and 98. With 25
  // digits the scan stops on a digit instead of a colon, so there is no code.
  const SplitCase cases[] = {
      {"digits only", "5551234", "5551234", ""},
      {"25 digits keep the first 20", "1234567890123456789012345", "12345678901234567890", ""},
      {"blanks and dashes around the colon", "555-12 34 : 9 8@pager.example", "5551234", "98"},
      {"tabs are left out", "55\t51:4\t2", "5551", "42"},
      {"dash stays in the access code", "12-34:56-7@x", "1234", "56-7"},
      {"leading colon", ":1234", "", ""},
      {"colon at the end", "1234:", "1234", ""},
      {"at sign ends the pin", "1234@pager.example", "1234", ""},
      {"slash ends the pin and has no code", "1234/5678", "1234", ""},
      {"slash does not end the code", "1234:56/78@x", "1234", "56/78"},
      {"colon right after 20 characters", "12345678901234567890:77", "12345678901234567890", "77"},
      {"colon beyond 20 characters", "123456789012345678901:77", "12345678901234567890", ""},
      {"access code keeps 20", "1:123456789012345678901234", "1", "12345678901234567890"},
      {"empty name", "", "", ""},
  };
  for (const SplitCase& c : cases) {
    PageMessage page;
    // Old values show that both fields are emptied even when the name supplies nothing for them.
    page.pin = "old";
    page.accessCode = "old";
    PageSplitAddress(page, c.name);
    EXPECT_EQ(page.pin, c.pin) << c.label;
    EXPECT_EQ(page.accessCode, c.accessCode) << c.label;
  }
}

TEST(PageSplitAddressTest, ReadsOnlyTheGivenLength) {
  const char name[] = "1234:99@host";
  PageMessage page;
  // The view ends after "1234:9" while the array goes on, so a read past the given length would
  // show up as the code "99".
  PageSplitAddress(page, std::string_view(name, 6));
  EXPECT_EQ(page.pin, "1234");
  EXPECT_EQ(page.accessCode, "9");
}

// The contents value is a sum: 1 asks for the originator, 2 for the subject and 4 for the body, so
// 5 is originator and body without the subject.
struct ComposeCase {
  const char* label;
  std::string originator;
  std::string subject;
  std::string body;
  uint16_t contents;
  uint16_t pagerType;
  uint16_t maxLength;
  std::string expected;
};

// A pager type that is not the numeric one; composing makes no other distinction between types, so
// these pages get the ": " separator.
constexpr uint16_t kAlpha = 1;

class PageComposeTextTest : public ::testing::Test {
 protected:
  // Composes into a buffer of `room` characters; the body comes from `body`.
  std::string Compose(PageMessage& page, const std::string& body, size_t room = 300) {
    // Filled afresh on each call, with eight guard characters behind the room that the page is
    // told about.
    buffer_.assign(room + 8, '#');
    page.text = std::span<char>(buffer_.data(), room);
    uint16_t length = PageComposeText(page, [&](HostHandle message, std::span<char> where) {
      EXPECT_EQ(message, page.messageHandle);
      // Copies no more than the space offered, so a body cut at the limit shows that composing
      // offered the right amount.
      size_t n = std::min(where.size(), body.size());
      body.copy(where.data(), n);
      return static_cast<uint16_t>(n);
    });
    EXPECT_EQ(length, page.textLength);
    // Nothing beyond the room given is ever touched.
    EXPECT_EQ(std::string(buffer_.begin() + static_cast<long>(room), buffer_.end()),
              std::string(8, '#'));
    // The text has no terminator; only the returned length tells where it ends.
    return std::string(buffer_.data(), length);
  }

  // A member because page.text still points into it after Compose returns.
  std::vector<char> buffer_;
};

TEST_F(PageComposeTextTest, ComposesWithinTheLimit) {
  // With a limit of 12, "Abcdefghij" leaves two characters, which the separator fills; it stays
  // although no subject character fits, because only an empty body takes a separator back. With a
  // limit of 11 the single character left stops composing before the separator.
  const ComposeCase cases[] = {
      {"originator and subject", "CN=Ann Lee/O=Org", "Call home", "", 7, kAlpha, 80,
       "Ann Lee: Call home"},
      {"numeric separator", "CN=Ann Lee/O=Org", "Call home", "", 7, kPagerTypeNumeric, 80,
       "Ann Lee Call home"},
      {"the word at ends the originator", "John Smith at Acme Corp", "", "", 1, kAlpha, 80,
       "John Smith"},
      {"AT in any case", "John Smith aT Acme", "", "", 1, kAlpha, 80, "John Smith"},
      {"at inside a word stays", "Pat Atkins", "", "", 1, kAlpha, 80, "Pat Atkins"},
      {"at sign ends the originator", "ann@example.com", "", "", 1, kAlpha, 80, "ann"},
      {"CN= only in upper case", "cn=Ann", "", "", 1, kAlpha, 80, "cn=Ann"},
      {"contents 3, maximum 10", "Abcdefghijkl", "Hi", "", 3, kAlpha, 10, "Abcdefghij"},
      {"room 1 after the originator", "Abcdefghij", "Hi", "", 3, kAlpha, 11, "Abcdefghij"},
      {"room 2 takes the separator only", "Abcdefghij", "Hi", "", 3, kAlpha, 12, "Abcdefghij: "},
      {"subject cut at the limit", "Bob", "Lunch is ready", "", 3, kAlpha, 10, "Bob: Lunch"},
      {"empty subject writes no separator", "Bob", "", "", 3, kAlpha, 80, "Bob"},
      {"subject alone", "Bob", "Lunch", "", 2, kAlpha, 80, "Lunch"},
      {"empty body gives nothing", "Bob", "Lunch", "", 4, kAlpha, 80, ""},
      {"separator taken back", "Bob", "", "", 5, kAlpha, 80, "Bob"},
      {"originator and body", "Bob", "", "Meet at 5", 5, kAlpha, 80, "Bob: Meet at 5"},
      {"separator for an empty subject", "Bob", "", "Meet", 6, kAlpha, 80, ": Meet"},
      {"empty subject and empty body", "Bob", "", "", 6, kAlpha, 80, ""},
      {"body cut at the limit", "Bob", "", "0123456789", 5, kAlpha, 10, "Bob: 01234"},
      {"all three", "Bob", "Lunch", "now", 7, kAlpha, 80, "Bob: Lunch: now"},
      {"numeric body", "", "", "555 1234", 4, kPagerTypeNumeric, 80, "555 1234"},
      {"nothing asked for", "Bob", "Lunch", "now", 0, kAlpha, 80, ""},
      {"maximum 0", "Bob", "Lunch", "now", 7, kAlpha, 0, ""},
      {"spelled in ASCII", "Jürgen", "Grüße aus Köln – 5 €", "", 3, kAlpha, 80,
       "Jurgen: Grusse aus Koln - 5 EUR"},
      {"spelled text keeps the limit", "", "\u00BD\u00BD\u00BD", "", 2, kAlpha, 5, " 1/2 "},
  };
  for (const ComposeCase& c : cases) {
    // A new page for each case, so no text length or setting carries over from the one before.
    PageMessage page;
    page.originator = c.originator;
    page.subject = c.subject;
    page.messageContents = c.contents;
    page.pagerType = c.pagerType;
    page.maxMessageLength = c.maxLength;
    // An arbitrary handle; the reader in Compose expects to receive the same one.
    page.messageHandle = 7;
    EXPECT_EQ(Compose(page, c.body), c.expected) << c.label;
  }
}

TEST_F(PageComposeTextTest, NeverWritesBeyondTheBuffer) {
  PageMessage page;
  page.originator = "Abcdefgh";
  page.subject = "Subject";
  page.messageContents = 7;
  page.pagerType = kAlpha;
  // Larger than both buffers below, so the buffer's size is what limits the text.
  page.maxMessageLength = 80;
  EXPECT_EQ(Compose(page, "body text", 5), "Abcde");
  // Eight characters of the name and two of the separator leave two for the subject; the body is
  // asked for but finds no room.
  EXPECT_EQ(Compose(page, "body text", 12), "Abcdefgh: Su");
}

TEST(PageIsNumericTest, AcceptsDigitsBlanksAndDashesOnly) {
  // An empty text counts as numeric, since no character in it fails. The colon case matters
  // because the separator of other pagers contains one.
  const struct {
    std::string text;
    int numeric;
  } cases[] = {{"555 1234-99", 1}, {"", 1}, {"555 12a4", 0}, {"12:34", 0}, {"12.5", 0}};
  for (const auto& c : cases) {
    std::string text = c.text + "X";  // beyond textLength: not looked at
    PageMessage page;
    page.text = std::span<char>(text.data(), text.size());
    // Set by hand, since nothing is composed here; it leaves out the "X", which would turn the
    // numeric cases to 0 if it were read.
    page.textLength = static_cast<uint16_t>(c.text.size());
    EXPECT_EQ(PageIsNumeric(page), c.numeric) << c.text;
  }
}

}  // namespace
}  // namespace gateway

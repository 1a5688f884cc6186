/*
 * Checks how a body is cut into lines and what reaches the router from a notice. The line tests
 * call NotifyLineLength directly, repeating the cut until the text is used up, as
 * NotifyMailThrough does. The mail tests send through the test host and read its mailbox back. The
 * last one puts its own functions into NotifyMailHost, to see the order of the header items and to
 * make the creation of the message fail.
 */
#include "gateway/log/notify_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gateway/testing/test_host.h"

namespace gateway {
namespace {

// The lines NotifyLineLength cuts a body into.
std::vector<size_t> LineLengths(const std::string& body) {
  std::vector<size_t> lengths;
  std::string_view rest = body;
  while (!rest.empty()) {
    // Bodies must stay below 65536 characters: that size would be cast to 0, and a length of 0
    // would keep this loop from ending.
    size_t n = NotifyLineLength(static_cast<uint16_t>(rest.size()), rest);
    lengths.push_back(n);
    rest.remove_prefix(n);
  }
  return lengths;
}

TEST(NotifyLineLengthTest, CutsBodiesIntoLines) {
  // The blank at index 60 is the 61st character and stays with its line: 61, then the remaining
  // 59.
  std::string blankAt60(120, 'x');
  blankAt60[60] = ' ';
  // Index 81 is the 82nd character, one too far to be a place to cut: the line takes 81 and the
  // blank begins the next one.
  std::string blankAt81(120, 'x');
  blankAt81[81] = ' ';
  // Both blanks lie within the first 81 characters; the later one, at index 80, gives 81, where
  // the first would give 11.
  std::string twoBlanks(100, 'x');
  twoBlanks[10] = ' ';
  twoBlanks[80] = ' ';
  const struct {
    const char* label;
    std::string body;
    std::vector<size_t> lines;
  } cases[] = {
      {"200 characters without blanks", std::string(200, 'x'), {81, 81, 38}},
      {"exactly 80 characters", std::string(80, 'x'), {80}},
      {"81 characters", std::string(81, 'x'), {81}},
      {"blank at 60", blankAt60, {61, 59}},
      {"blank just beyond the first 81", blankAt81, {81, 39}},
      {"the last blank counts", twoBlanks, {81, 19}},
  };
  for (const auto& c : cases) EXPECT_EQ(LineLengths(c.body), c.lines) << c.label;
}

TEST(NotifyLineLengthTest, LineEndsWithItsBlank) {
  // The blank is kept, not dropped at the cut, so the lines joined together give the body back.
  std::string body(120, 'x');
  body[60] = ' ';
  uint16_t n = NotifyLineLength(static_cast<uint16_t>(body.size()), body);
  EXPECT_EQ(body.substr(0, n), std::string(60, 'x') + " ");
}

TEST(NotifyMailTest, RouterGetsHeaderItemsAndBodyLines) {
  testing::TestHost host;
  // 209 characters: two lines of 81 leave 47, which is at most 80 and so goes out whole, blanks
  // included.
  std::string body = std::string(200, 'x') + " and more";
  ASSERT_EQ(NotifyMail("Ann Lee@Org", "Pager Gateway Daemon",
                       "Message Transmitted Successfully for 5551234", body),
            0);
  std::vector<testing::MailboxMessage> mails = host.Mailbox();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].from, "Pager Gateway Daemon");
  EXPECT_EQ(mails[0].sendTo, std::vector<std::string>{"Ann Lee@Org"});
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"Ann Lee@Org"});
  EXPECT_EQ(mails[0].subject, "Message Transmitted Successfully for 5551234");
  EXPECT_EQ(mails[0].bodyLines,
            (std::vector<std::string>{std::string(81, 'x'), std::string(81, 'x'),
                                      std::string(38, 'x') + " and more"}));
}

TEST(NotifyMailTest, EmptyPartsAreLeftOutAndTheMailStillGoes) {
  testing::TestHost host;
  // An empty body skips createBody and addBody, so the mail has no body rather than an empty one.
  ASSERT_EQ(NotifyMail("", "Pager Gateway Daemon", "Gateway started", ""), 0);
  ASSERT_EQ(NotifyMail("", "", "", ""), 0);
  std::vector<testing::MailboxMessage> mails = host.Mailbox();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_TRUE(mails[0].sendTo.empty());
  EXPECT_TRUE(mails[0].recipients.empty());
  EXPECT_EQ(mails[0].subject, "Gateway started");
  EXPECT_FALSE(mails[0].hasBody);
  EXPECT_EQ(mails[1].from, "");
  EXPECT_EQ(mails[1].subject, "");
}

// The header items NotifyMail sets, in order, and what becomes of a mail
// that cannot be made.
TEST(NotifyMailTest, RecipientGoesUnderItemsZeroSevenAndNineInThatOrder) {
  testing::TestHost host;
  std::vector<std::pair<uint16_t, std::string>> items;
  bool sent = false;
  NotifyMailHost watched;
  // Notes the item, then passes the call on, so that a real mail is still built and sent.
  watched.setHeaderItem = [&](HostHandle message, uint16_t item, std::string_view value) {
    items.emplace_back(item, std::string(value));
    return HostMailSetHeaderItem(message, item, value);
  };
  watched.sendMessage = [&](HostHandle message) {
    sent = true;
    return HostMailSendMessage(message);
  };
  ASSERT_EQ(NotifyMailThrough(watched, "Pat Admin", "Pager Gateway Daemon", "Gateway started", ""),
            0);
  // The sender comes first and the subject last, with the recipient's three items between them.
  EXPECT_EQ(items, (std::vector<std::pair<uint16_t, std::string>>{{2, "Pager Gateway Daemon"},
                                                                  {0, "Pat Admin"},
                                                                  {7, "Pat Admin"},
                                                                  {9, "Pat Admin"},
                                                                  {3, "Gateway started"}}));
  EXPECT_TRUE(sent);

  items.clear();
  sent = false;
  // The copied functions still refer to the same items and sent, so both are reset above and would
  // show a call made after the refusal.
  NotifyMailHost refusing = watched;
  refusing.createMessage = [](uint16_t, HostHandle*) { return kHostErrTooManyHandles; };
  EXPECT_EQ(NotifyMailThrough(refusing, "Pat Admin", "Pager Gateway Daemon", "Gateway started",
                              "body"),
            kHostErrTooManyHandles);
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(sent);
}

}  // namespace
}  // namespace gateway

/*
 * Drives the mail calls of the host interface from both ends: messages are built and sent, then a
 * mail file is opened, listed and read back. MailInstallation supplies the setting the calls run
 * in, and OpenedMessage holds the file, list and message handles for the reading half. Refused
 * calls are checked as closely as accepted ones, down to what their output parameters hold
 * afterwards. The steps of a test build on each other, so their order matters: later expectations
 * rely on what earlier calls stored, removed or released.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/mail_test_support.h"

namespace host {
namespace {

// Opens the mail file and its first message; the destructor closes them.
class OpenedMessage {
 public:
  // An empty mail file is allowed: count stays 0 and no message is opened. Failures here are
  // recorded without ending the test, so tests assert the count before they read items.
  explicit OpenedMessage(std::string_view file_name) {
    EXPECT_EQ(HostMailOpenFile(file_name, &file), 0);
    DocumentId* ids = nullptr;
    EXPECT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
    if (count > 0) {
      EXPECT_EQ(HostMailOpenMessage(file, list, 0, &message), 0);
    }
  }
  // Releases in the reverse order of opening. The message and the list are skipped while 0, since
  // they may never have been obtained; the file is closed in any case, so a test must not close it
  // itself.
  ~OpenedMessage() {
    if (message != 0) {
      EXPECT_EQ(HostMailCloseMessage(message), 0);
    }
    if (list != 0) {
      EXPECT_EQ(HostFreeMemory(list), 0);
    }
    EXPECT_EQ(HostMailCloseFile(file), 0);
  }
  // An item the message lacks reads as "" with status 0, which the check for the return receipt
  // relies on. The string is built from the returned length, not by looking for a terminator.
  std::string Item(uint16_t item) const {
    char buffer[256];
    uint16_t length = 0;
    EXPECT_EQ(HostMailGetItem(message, item, buffer, sizeof buffer, &length), 0);
    return std::string(buffer, length);
  }

  HostHandle file = 0, list = 0, message = 0;
  uint16_t count = 0;
};

// Follows one message from creation through the mailbox to a text file. Ownership moves on the
// way: adding the body uses up the body handle, and sending uses up the message handle.
TEST(MailFile, NewMailAsTheGatewaySendsItReachesTheMailbox) {
  MailInstallation mail;
  HostHandle message = 0;
  ASSERT_EQ(HostMailCreateMessage(0, &message), 0);
  EXPECT_EQ(HostMailSetHeaderItem(message, kMailItemFrom, "Pager Gateway Daemon"), 0);
  for (uint16_t item : {kMailItemSendTo, kMailItemRecipients, kMailItemRouteTo})
    EXPECT_EQ(HostMailSetHeaderItem(message, item, "Ann Lee"), 0);
  EXPECT_EQ(HostMailSetHeaderItem(message, kMailItemSubject, "Gateway started"), 0);
  // An item number that is neither a text item nor an address list is refused.
  EXPECT_EQ(HostMailSetHeaderItem(message, 42, "x"), kHostErrBadArgument);
  HostHandle body = 0;
  // Starts at a value other than 0, so the check below proves that the call sets it.
  uint32_t size = 7;
  ASSERT_EQ(HostMailCreateBody(&body, &size), 0);
  EXPECT_EQ(size, 0u);
  // The size grows with each line: 11 characters and 6 make 17, and the total of 18 is one more
  // than the text itself.
  EXPECT_EQ(HostMailAppendBodyLine(body, &size, "first line "), 0);
  EXPECT_EQ(HostMailAppendBodyLine(body, &size, "second"), 0);
  EXPECT_EQ(size, 18u);
  EXPECT_EQ(HostMailAddBody(message, body, size, 0, 0), 0);
  EXPECT_EQ(HostMailAppendBodyLine(body, &size, "x"), kHostErrBadHandle);  // taken over
  EXPECT_EQ(HostMailSendMessage(message), 0);
  EXPECT_EQ(HostMailSendMessage(message), kHostErrBadHandle);  // released

  OpenedMessage opened("mail.box");
  ASSERT_EQ(opened.count, 1);
  char originator[256];
  uint16_t length = 0;
  EXPECT_EQ(HostMailGetOriginator(opened.message, originator, sizeof originator, &length), 0);
  EXPECT_EQ(std::string(originator, length), "Pager Gateway Daemon");
  EXPECT_EQ(opened.Item(kMailItemSubject), "Gateway started");
  EXPECT_EQ(opened.Item(kMailItemReturnReceipt), "");
  EXPECT_EQ(opened.Item(kMailItemSendTo), "Ann Lee");
  uint16_t recipients = 0;
  EXPECT_EQ(HostMailGetRecipientCount(opened.message, &recipients), 0);
  EXPECT_EQ(recipients, 1);  // the same address under three items is one recipient
  // "Ann Lee" has 7 characters and fills these 8 bytes exactly, together with its terminator.
  char address[8];
  EXPECT_EQ(HostMailGetRecipient(opened.message, 0, address, sizeof address, &length), 0);
  EXPECT_EQ(std::string(address), "Ann Lee");
  EXPECT_EQ(HostMailGetRecipient(opened.message, 1, address, sizeof address, &length),
            kHostErrNoSuchRecipient);
  // A refused call clears the length as well, so the value of the call before cannot be taken for
  // a result.
  EXPECT_EQ(length, 0);
  // A buffer too small gets what fits, terminated.
  char small[4];
  EXPECT_EQ(HostMailGetItem(opened.message, kMailItemSubject, small, sizeof small, &length), 0);
  EXPECT_EQ(std::string(small), "Gat");
  // Cutting is no error: the status is 0, and the length counts the 3 characters copied, not the
  // 15 of the whole subject.
  EXPECT_EQ(length, 3);

  const std::string path = mail.DataPath("0.TMP");
  EXPECT_EQ(HostMailBodyToFile(opened.message, "", " ", 80, 1, path), 0);
  // The two blanks have different origins: the first ends the line as it was appended, the second
  // is the separator given to the call.
  EXPECT_EQ(os::ReadFile(path), "first line  second");
  // A width of 8 holds "Gateway" but not the next word as well, so the text breaks at the blank
  // and the separator takes its place.
  EXPECT_EQ(HostMailBodyToFile(opened.message, "Subject", "\n", 8, 0, path), 0);
  EXPECT_EQ(os::ReadFile(path), "Gateway\nstarted");
  EXPECT_EQ(HostMailBodyToFile(opened.message, "NoSuchItem", " ", 80, 1, path),
            kHostErrItemNotFound);
}

// Both parts are written even when the address is refused, so every case checks them too: "user@"
// still yields "user". The split is at the last "@", as "a@b@Relay" shows, and blanks around the
// parts are dropped.
TEST(MailFile, ParseAddressSplitsUserAndDomain) {
  struct Case {
    const char* address;
    HostStatus status;
    const char* user;
    const char* domain;
  } const cases[] = {
      {"5551234@PageNet", 0, "5551234", "PageNet"},
      {"555-1234:99 @ PageNet", 0, "555-1234:99", "PageNet"},
      {"Ann Lee", 0, "Ann Lee", ""},
      {"a@b@Relay", 0, "a@b", "Relay"},
      {"@PageNet", kHostErrBadAddress, "", "PageNet"},
      {"user@", kHostErrBadAddress, "user", ""},
      {"", kHostErrBadAddress, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    char user[80], domain[113];
    EXPECT_EQ(HostMailParseAddress(c.address, user, sizeof user, domain, sizeof domain), c.status);
    EXPECT_STREQ(user, c.user);
    EXPECT_STREQ(domain, c.domain);
  }
  char user[5], domain[3];
  // Parts too long for their buffers are cut and the status stays 0: 5 bytes hold "1234" and the
  // terminator, 3 bytes hold "Pa".
  EXPECT_EQ(HostMailParseAddress("123456789@PageNet", user, sizeof user, domain, sizeof domain), 0);
  EXPECT_STREQ(user, "1234");
  EXPECT_STREQ(domain, "Pa");
}

TEST(MailFile, CreateOpenRemoveAndBadInputGiveStatuses) {
  MailInstallation mail;
  HostHandle file = 0;
  EXPECT_EQ(HostMailOpenFile("pagenet", &file), kHostErrNoSuchFile);
  // A creation that fails must leave nothing under the name, or the next call would give
  // kHostErrFileExists.
  EXPECT_EQ(HostMailCreateFile("pagenet", "nosuch.kvt", "PageNet", &file), kHostErrNoSuchFile);
  ASSERT_EQ(HostMailCreateFile("pagenet", "mailbox.kvt", "PageNet", &file), 0);
  HostHandle again = 0;
  EXPECT_EQ(HostMailCreateFile("pagenet", "mailbox.kvt", "PageNet", &again), kHostErrFileExists);

  // The outputs start with values that an empty file cannot give, so the checks show that each one
  // is overwritten.
  HostHandle list = 7;
  DocumentId* ids = reinterpret_cast<DocumentId*>(&list);
  uint16_t count = 9;
  EXPECT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
  EXPECT_EQ(list, 0);
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HostMailDailyUpkeep(file), 0);
  EXPECT_EQ(HostMailCloseFile(file), 0);
  EXPECT_EQ(HostMailCloseFile(file), kHostErrBadHandle);
  EXPECT_EQ(HostMailDailyUpkeep(file), kHostErrBadHandle);

  os::WriteFile(mail.DataPath("junk.kvd"), "this is no database");
  EXPECT_EQ(HostMailOpenFile("junk", &file), kHostErrNotDatabase);

  // Routing brings both messages into the file created above. The first has two recipients in the
  // domain but arrives as one message, hence a count of 2 and not 3.
  mail.AddDomain("PageNet", "pagenet");
  mail.Send("Ann Lee", "1@PageNet, 2@PageNet", "One");
  mail.Send("Ann Lee", "3@PageNet", "Two");
  mail.Route();
  {
    OpenedMessage opened("pagenet");
    ASSERT_EQ(opened.count, 2);
    EXPECT_EQ(opened.Item(kMailItemSubject), "One");
    // Recipients are numbered from 0, so 2 is the first index out of range for a message with two
    // of them.
    const uint16_t bad = 2;
    EXPECT_EQ(HostMailMarkFailed(opened.message, {&bad, 1}, "x"), kHostErrNoSuchRecipient);
    EXPECT_EQ(HostMailMarkDelivered(opened.message, {}), kHostErrBadArgument);
    EXPECT_EQ(HostMailSetHeaderItem(opened.message, kMailItemSubject, "changed"),
              kHostErrBadArgument);
    HostHandle second = 0;
    EXPECT_EQ(HostMailOpenMessage(opened.file, opened.list, 2, &second), kHostErrNoSuchMessage);
    // Removing does not renumber the list: position 0 goes on meaning the removed message and does
    // not pass to "Two". Only a new listing, as in `rest` below, starts with the message that is
    // left.
    EXPECT_EQ(HostMailRemoveMessage(opened.file, opened.list, 0), 0);
    EXPECT_EQ(HostMailRemoveMessage(opened.file, opened.list, 0), kHostErrNoSuchMessage);
    EXPECT_EQ(HostMailOpenMessage(opened.file, opened.list, 0, &second), kHostErrNoSuchMessage);
    // The message still open keeps what it read.
    EXPECT_EQ(opened.Item(kMailItemSubject), "One");
  }
  OpenedMessage rest("pagenet");
  ASSERT_EQ(rest.count, 1);
  EXPECT_EQ(rest.Item(kMailItemSubject), "Two");

  char text[16];
  uint16_t length = 5;
  // Even with an unknown handle the outputs are set: the length goes from 5 to 0 and the text is
  // empty.
  EXPECT_EQ(HostMailGetOriginator(999, text, sizeof text, &length), kHostErrBadHandle);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(HostMailBodyToFile(999, "", " ", 80, 1, mail.DataPath("x")), kHostErrBadHandle);
}

// An empty name must not end up as a file called just ".kvd", and the handle stays 0 after the
// refusal.
TEST(MailFile, EmptyMailFileNameIsRefused) {
  MailInstallation mail;
  HostHandle file = 0;
  EXPECT_EQ(HostMailOpenFile("", &file), kHostErrBadArgument);
  EXPECT_EQ(HostMailCreateFile("", "mailbox.kvt", "Sky", &file), kHostErrBadArgument);
  EXPECT_EQ(file, 0);
  EXPECT_FALSE(std::filesystem::exists(mail.DataPath(".kvd")));
}

// What someone who can write into the directory may put under the body
// file's name between its creation and the host's writing: the host writes
// into none of them and leaves each as it was.
TEST(MailFile, BodyFileThatIsNoPlainFileOfOurOwnIsLeftAlone) {
  namespace fs = std::filesystem;
  MailInstallation mail;
  mail.Send("Ann Lee", "Ann Lee", "Subject", "the body");
  OpenedMessage opened("mail.box");
  ASSERT_EQ(opened.count, 1);
  const std::string target = mail.DataPath("target");
  using Path = const std::string&;
  struct Case {
    const char* what;
    bool needs_root;  // for chown
    // Puts the obstacle at `path` before the host writes there; the link cases point it at
    // `target`.
    void (*plant)(Path path, Path target);
  } const cases[] = {
      {"symbolic link", false, [](Path p, Path t) { fs::create_symlink(t, p); }},
      {"hard link", false, [](Path p, Path t) { fs::create_hard_link(t, p); }},
      {"pipe", false, [](Path p, Path) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"another user's file", true,
       [](Path p, Path) {
         os::WriteFile(p, "theirs");
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a file to another user takes root, so this case is passed over for other users while
    // the rest still run.
    if (c.needs_root && geteuid() != 0) continue;
    os::WriteFile(target, "keep");
    const std::string path = mail.DataPath("0.TMP");
    c.plant(path, target);
    // Opening a pipe for writing can block until a reader comes. The time limit shows that the
    // call does not wait for one.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HostMailBodyToFile(opened.message, "", " ", 80, 1, path), kHostErrIo);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(os::ReadFile(target), "keep");
    // symlink_status does not follow links, so only the hard link and the other user's file are
    // read here. Reading the pipe could block.
    if (fs::is_regular_file(fs::symlink_status(path))) {
      EXPECT_NE(os::ReadFile(path), "the body");
    }
    // Frees the name for the next case. Removing a link leaves its target in place.
    fs::remove(path);
  }
}

// Creating a message needs no installation; the lack of one shows only on sending, when the data
// directory is looked up.
TEST(MailFile, SendingWithoutAnInstallationGivesAStatus) {
  unsetenv("KIVRA_INI");
  (void)HostInit(0);
  HostHandle message = 0;
  ASSERT_EQ(HostMailCreateMessage(0, &message), 0);
  EXPECT_EQ(HostMailSendMessage(message), kHostErrNoIni);
  HostTerm();
}

}  // namespace
}  // namespace host

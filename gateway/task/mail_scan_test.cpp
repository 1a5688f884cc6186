/*
 * Runs the mail scan against a mail installation, a serial line with prepared answers and a clock
 * that the tests can move. A test sends and routes mail, queues the company's answers, scans, and
 * then compares the blocks sent, the log, the counters and the mail left over or reported. What
 * one scan leaves to the next lies in the ScanRun, the journal's file and the mail file, so a
 * second scan shows what was remembered, and a restart before it shows what the file alone
 * preserves. The retry tests add a waiting period and a busy port; the journal's own tests use
 * neither mail nor line.
 */
#include "gateway/task/mail_scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/data_directory.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/task/scan_journal.h"
#include "gateway/task/task_runtime.h"
#include "gateway/testing/tap_test_support.h"
#include "gateway/testing/test_host.h"
#include "host/host.h"
#include "host/host_mail.h"
#include "host/internal/store.h"
#include "os/serial.h"
#include "host/mail_test_support.h"

namespace gateway {
namespace {

// Joins the host's mail to the line and modem of the TAP tests. Blocks, log lines and counters add
// up over the scans of one test, so expectations after a second scan include the first.
class MailScanTest : public testing::TapTest {
 protected:
  // Mail to any name at sky.pager is routed into sky.box, the file named in the settings and
  // opened by Scan. The strings are registered because the tests compare the reasons' texts in log
  // lines and reports.
  MailScanTest() {
    RegisterGatewayStrings();
    mail_.AddPerson("Ann Lee", "ann.box");
    mail_.AddDomain("sky.pager", "sky.box");
    service_.settings.mailFile = "sky.box";
    // The page's text is the subject, so "Fire drill" makes a page of 10 characters; the byte
    // counts and logged lengths below rest on this.
    service_.settings.messageContents = kContentSubject;
    service_.settings.pagerType = 1;
  }
  // The handle belongs to the base class and would outlive mail_, a member of this class. Closing
  // it in the destructor's body comes before either is destroyed.
  ~MailScanTest() override { (void)service_.mailFileHandle.Close(); }

  // Opens the mail file at the first call and leaves it open, so later scans of a test use the
  // same handle. A failed ASSERT here leaves this helper, not the test that called it.
  void Scan() {
    if (!service_.mailFileHandle) {
      ASSERT_EQ(HostMailOpenFile(mail_.DataPath("sky.box"), service_.mailFileHandle.Receive()), 0);
    }
    MailScan(task_, tap_, pageLog_, service_, scans_);
  }
  // A new run of the gateway: what it knows comes from the journal's file.
  void Restart() { scans_ = ScanRun(ScanJournalPath(GatewayDataDirectory())); }

  // The key of the one message in the mail file.
  MessageKey OnlyMessage() {
    // Uses a file handle of its own and so works before the first Scan. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value; after a failure the key
    // may come back empty.
    HostHandle file = 0, list = 0, message = 0;
    DocumentId* ids = nullptr;
    uint16_t count = 0;
    MessageKey key;
    EXPECT_EQ(HostMailOpenFile(mail_.DataPath("sky.box"), &file), 0);
    EXPECT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
    EXPECT_EQ(count, 1);
    if (count == 1 && HostMailOpenMessage(file, list, 0, &message) == 0) {
      char posted[40] = {};
      uint16_t length = 0;
      EXPECT_EQ(HostMailGetItem(message, kMailItemPostedDate, posted, sizeof posted, &length), 0);
      // The posted date is part of the key because a document id can be used again by a later
      // message. The text is taken by its returned length, not up to a terminator.
      key = MessageKey{"sky.box", ids[0], std::string(posted, length)};
      (void)HostMailCloseMessage(message);
    }
    (void)HostFreeMemory(list);
    (void)HostMailCloseFile(file);
    return key;
  }

  // The lengths and part numbers of the "Pager Message Log" documents.
  std::vector<std::string> LoggedPages() {
    // Gives one entry per logged page in the order of document ids, as "3 10" for ten characters
    // sent to pager 3. Ids from 100 on are not looked at, which is enough for the few pages of
    // these tests. With no page log open the list is empty.
    std::vector<std::string> pages;
    if (!pageLog_.database) return pages;
    for (DocumentId id = 1; id < 100; ++id) {
      if (testing::ItemText(pageLog_.database.get(), id, "Form") != "Pager Message Log") continue;
      pages.push_back(testing::ItemText(pageLog_.database.get(), id, "PageMessagePIN") + " " +
                      testing::ItemText(pageLog_.database.get(), id, "PageMessageLength"));
    }
    return pages;
  }

  std::vector<std::string> LogLines() const {
    return testing::LogLinesOf(os::ReadFile(mail_.DataPath("kivra.log")));
  }
  // rfind with position 0 can match at the start of the line and nowhere else, so this tests for a
  // prefix; the comparison adds 1 or 0 to the count.
  size_t LinesStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& line : LogLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Runs SQL on the service's mail file (as another program would).
  void Sql(const std::string& sql) {
    // The shell sees the path in single quotes and the SQL in double quotes. The SQL may therefore
    // contain single quotes, as 'full' does, but no double quotes, dollar signs or backquotes.
    std::string command = "sqlite3 '" + mail_.DataPath("sky.box") + "' \"" + sql + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << sql;
  }
  // The mail file takes no more changes, as on a full disk, or takes them
  // again.
  void MailFileWritable(bool writable) {
    // The two directions must alternate: creating a trigger that exists, or dropping one that does
    // not, makes sqlite3 fail and the assertion in Sql with it.
    if (writable) {
      Sql("DROP TRIGGER full_update; DROP TRIGGER full_delete;");
    } else {
      // Changing or deleting a note is refused and the statement undone, while reading still
      // works. A scan can thus list and open messages but can neither mark nor remove them.
      Sql("CREATE TRIGGER full_update BEFORE UPDATE ON notes BEGIN SELECT RAISE(ABORT, 'full'); "
          "END;"
          "CREATE TRIGGER full_delete BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'full'); "
          "END;");
    }
  }
  // Queues the answers for one whole call with a single accepted block, and must come before the
  // scan that makes the call. In TAP the byte 06 is the acknowledgement of a block.
  void CompanyTakesOnePage() {
    CompanyAnswersCall();
    CompanyAnswersBlock("\x06\r");
    CompanyAnswersLogout();
  }

  // Subjects and bodies of the reports the router gave the sender.
  std::vector<std::string> Reports() {
    (void)mail_.Route();
    // The reports reach the sender's mail file through the routing just done, so calling this
    // changes the mail files as well as reading them.
    std::vector<std::string> out;
    for (const host::StoredMessage& m : mail_.Messages("ann.box")) {
      out.push_back(m.subject + " | " + m.body);
    }
    return out;
  }

  // The write transactions a database file has taken so far: SQLite counts
  // them in the file's header (bytes 24 to 27, most significant first).
  uint32_t Transactions(const std::string& name) {
    // Reads the header straight from the file, so that looking takes no transaction itself. The
    // bytes 0, 0, 1, 2 give 258; a file that cannot be read gives 0. The tests use the difference
    // between two readings.
    std::ifstream file(mail_.DataPath(name), std::ios::binary);
    unsigned char counter[4] = {};
    file.seekg(24);
    file.read(reinterpret_cast<char*>(counter), sizeof counter);
    return static_cast<uint32_t>(counter[0]) << 24 | counter[1] << 16 | counter[2] << 8 | counter[3];
  }

  // Declared before the members below, so it is built before them and destroyed after them; the
  // journal's path is asked for when the installation already exists.
  host::MailInstallation mail_;
  TaskContext task_{.moduleHandle = kGatewayModule};
  PageLog pageLog_;  // not open unless a test opens it: accepted pages are not logged
  // The retry period stays 0 here, so a failed page is reported in the scan that tried it.
  // MailScanRetryTest sets a period.
  ScanRun scans_{ScanJournalPath(GatewayDataDirectory())};
};

TEST_F(MailScanTest, EmptyMailFileChangesNothingAndOpensNoCall) {
  // No mail has been routed to make the file, so the test creates it. The handle goes to the
  // service, and Scan then skips its own opening.
  ASSERT_EQ(HostMailCreateFile(mail_.DataPath("sky.box"), "mailbox.kvt", "sky",
                               service_.mailFileHandle.Receive()),
            0);
  Scan();
  EXPECT_EQ(service_.counters.callsToday, 0u);
  EXPECT_EQ(service_.counters.messagesToday, 0u);
  // Not even a modem command is written: with no page to send, the line stays untouched.
  EXPECT_TRUE(line_.writes().empty());
}

// The text of the task's status line as the server shows it.
std::string StatusText(const std::string& data) {
  // Each file found replaces the text of the one before, so this suits a test with a single task.
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(data + "/.tasks")) {
    text = os::ReadFile(entry.path().string());
  }
  // The status is the line after the task's name. The searched text has 15 characters, 13 for the
  // name and 2 line ends, hence the offset below. If it is missing, the whole text is returned and
  // shows up in the failed expectation.
  size_t name = text.find("\nPager Gateway\n");
  if (name == std::string::npos) return text;
  std::string status = text.substr(name + 15);
  return status.substr(0, status.find('\n'));
}

TEST_F(MailScanTest, StatusLineNamesEachPageAndEndsIdle) {
  mail_.Send("Ann Lee", "5550001@sky.pager", "Fire drill", "", /*receipt=*/true);
  (void)mail_.Route();
  ASSERT_EQ(HostCreateStatusLine("Pager Gateway", &task_.statusLine), kHostOk);
  std::string whileSending;
  // The receipt asked for above makes the scan call notify while it is still busy with the page.
  // This gives the test its look at the status line in the middle of a scan; afterwards it already
  // reads Idle.
  tap_.reporter.notify = [&](std::string_view, std::string_view, std::string_view,
                             std::string_view) {
    whileSending = StatusText(mail_.data());
    return HostStatus{0};
  };
  CompanyTakesOnePage();
  Scan();
  EXPECT_EQ(whileSending, "Sending page to 5550001 from Ann Lee");
  EXPECT_EQ(StatusText(mail_.data()), "Idle");
  HostDeleteStatusLine(task_.statusLine);
}

TEST_F(MailScanTest, MessageListThatCannotBeHadIsLoggedWithTheMailFile) {
  // Calls MailScan directly, because the fixture's Scan would open the file first. The name in the
  // log comes from the settings, since the handle leads to no file.
  MailScan(task_, tap_, pageLog_, service_, scans_);  // no mail file open
  EXPECT_EQ(LogLines(), std::vector<std::string>{
                            "VORPEX: Error creating message list for sky.box: Invalid handle"});
  EXPECT_TRUE(line_.writes().empty());
}

TEST_F(MailScanTest, ThreeRecipientsAreThreePagesAndTheMessageGoesThoughOneFailed) {
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager,3@sky.pager", "Fire drill");
  (void)mail_.Route();
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  // In TAP the byte 1E refuses this block but lets the dialogue go on. The third page therefore
  // follows in the same call, and the number is dialled once for three blocks.
  CompanyAnswersBlock("511 Invalid pager ID\r\x1e\r");
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  CompanyAnswersLogout();
  Scan();

  EXPECT_EQ(BlocksSent().size(), 3u);
  EXPECT_EQ(WritesOf("ATDT5551234\r"), 1u);
  EXPECT_FALSE(line_.open());  // logged out and hung up at the end
  EXPECT_EQ(service_.counters.callsToday, 1u);
  EXPECT_EQ(service_.counters.messagesToday, 1u);
  EXPECT_EQ(service_.counters.recipientsToday, 3u);
  EXPECT_EQ(service_.counters.successesToday, 2u);
  EXPECT_EQ(service_.counters.failuresToday, 1u);
  // Accepted pages alone count: 2 pages of 10 characters give 20 bytes, and the refused one adds
  // nothing.
  EXPECT_EQ(service_.counters.bytesToday, 2u * std::string("Fire drill").size());
  EXPECT_EQ(LinesStartingWith("VORPEX: Page successfully sent by user Ann Lee"), 2u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Unable to send page by user Ann Lee"), 1u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  std::vector<std::string> reports = Reports();
  // One report for the message, although three recipients were handled; it names the one that
  // failed with its reason.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("2@sky.pager: Message rejected by paging company."), std::string::npos)
      << reports[0];
  // The message is gone, so the journal has nothing left to remember and its file is removed.
  EXPECT_FALSE(std::filesystem::exists(ScanJournalPath(GatewayDataDirectory())));
}

TEST_F(MailScanTest, AStopInTheMiddleOfAPageLeavesItsRecipientsForTheNextStart) {
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager", "Fire drill");
  mail_.Send("Ann Lee", "3@sky.pager", "Second");
  (void)mail_.Route();
  // The first page goes out; the company says nothing to the second, and
  // the server asks to stop three seconds into that wait.
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  bool stopping = true;
  // Two blocks must be out before the stop is asked for; otherwise the condition could already
  // hold in the wait for the first answer.
  modem_.stopRequested = [&] {
    return stopping && BlocksSent().size() >= 2 &&
           clock_.Millis() >= line_.write_times().back() + 3000;
  };
  Scan();
  EXPECT_EQ(BlocksSent().size(), 2u);
  // The stop came 3 seconds into the wait, so the scan has to notice it within 2 more instead of
  // waiting for the company's answer to run out.
  EXPECT_LT(clock_.Millis() - line_.write_times().back(), 5000u);
  EXPECT_FALSE(line_.open());
  EXPECT_EQ(service_.counters.successesToday, 1u);
  // A page cut off by a stop is neither a success nor a failure: its outcome is open, and counting
  // it now would count the recipient twice after the next start.
  EXPECT_EQ(service_.counters.failuresToday, 0u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Unable to send page"), 0u);
  EXPECT_EQ(
      LinesStartingWith("VORPEX: Stopping; the page by user Ann Lee is left for the next start"),
      1u);
  // The first message stays for its second recipient, the other because it was not begun.
  EXPECT_EQ(mail_.Messages("sky.box").size(), 2u);

  // The next start pages the two that were left, and only those.
  stopping = false;
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  CompanyAnswersLogout();
  Scan();
  std::vector<std::string> blocks = BlocksSent();
  ASSERT_EQ(blocks.size(), 4u);
  // Indexes 2 and 3, since the two blocks of the first scan are still in the list. Character 0 is
  // the start byte, so characters 1 and 2 are the pager's number and its carriage return.
  EXPECT_EQ(blocks[2].substr(1, 2), "2\r");
  EXPECT_EQ(blocks[3].substr(1, 2), "3\r");
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
}

TEST_F(MailScanTest, AStopBetweenTwoPagesSendsNoFurtherBlock) {
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager", "Fire drill");
  (void)mail_.Route();
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  // Asked once the first page is counted, in the open call.
  modem_.stopRequested = [&] { return service_.counters.successesToday >= 1; };
  Scan();
  EXPECT_EQ(BlocksSent().size(), 1u);
  // Recipient 2 was not tried, so the sender hears nothing and the message waits with one of its
  // two recipients done.
  EXPECT_EQ(Reports().size(), 0u);
  EXPECT_EQ(mail_.Messages("sky.box").size(), 1u);
}

TEST_F(MailScanTest, AStopAfterAnAcceptedPartLeavesOnlyTheRestForTheNextStart) {
  service_.settings.maxParts = 3;
  std::string subject;
  // Twenty groups of nine equal letters and a space make 200 characters, 199 without the last
  // space. The spaces give places to divide the text.
  for (int i = 0; i < 20; ++i) subject += std::string(9, static_cast<char>('a' + i)) + " ";
  subject.pop_back();
  mail_.Send("Ann Lee", "1@sky.pager", subject);  // 199 characters: three parts
  (void)mail_.Route();
  ASSERT_EQ(HostCreateDatabase("PageLog.kvd", kHostDatabaseClass, 0), kHostOk);
  ASSERT_EQ(PageLogOpen(pageLog_, "PageLog.kvd", ""), 0);
  // Part 1 is accepted; the stop comes in the wait for the answer to part 2.
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  bool stopping = true;
  // The accepted first part leaves one block in the list, so the stop cannot come before part 2 is
  // out.
  modem_.stopRequested = [&] { return stopping && BlocksSent().size() >= 2; };
  Scan();
  ASSERT_EQ(BlocksSent().size(), 2u);
  // A recipient counts when the whole page is settled. One accepted part of three counts for
  // nothing yet.
  EXPECT_EQ(service_.counters.recipientsToday, 0u);
  EXPECT_EQ(mail_.Messages("sky.box").size(), 1u);

  // A new run sends parts 2 and 3 only, and logs the three.
  stopping = false;
  // Drops what the first scan held in memory, so that part 1 can be known as accepted from the
  // journal's file alone.
  Restart();
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
  CompanyAnswersLogout();
  Scan();
  std::vector<std::string> blocks = BlocksSent();
  ASSERT_EQ(blocks.size(), 4u);
  // Part 2 appears twice because its first sending got no answer and cannot be taken as accepted.
  // The literal is split after \x02, since a digit directly behind it would be read as part of the
  // hexadecimal escape.
  EXPECT_EQ(blocks[1].substr(0, 7), "\x02" "1\r2/3 ");
  EXPECT_EQ(blocks[2].substr(0, 7), "\x02" "1\r2/3 ");
  EXPECT_EQ(blocks[3].substr(0, 7), "\x02" "1\r3/3 ");
  // The page log has one document for each part, three here, while the counter below rises by one
  // for the recipient.
  EXPECT_EQ(LoggedPages().size(), 3u);
  EXPECT_EQ(service_.counters.successesToday, 1u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  EXPECT_EQ(Reports().size(), 0u);
}

TEST_F(MailScanTest, AFailedPageIsLoggedWithWhatTheLineSaid) {
  mail_.Send("Ann Lee", "1@sky.pager", "Fire drill");
  (void)mail_.Route();
  // The expected log line names the domain, the number and the modem's own word behind the reason,
  // so the domain has to be set.
  service_.settings.domain = "sky.pager";
  for (int i = 0; i < 6; ++i) line_.ReplyTo("ATDT5551234\r", "\r\nBUSY\r\n");
  Scan();
  EXPECT_EQ(LinesStartingWith("VORPEX: Unable to send page by user Ann Lee: No connect.: "
                              "sky.pager, 5551234: BUSY"),
            1u);
}

TEST_F(MailScanTest, MessageThatCannotBeOpenedStaysForTheNextVisit) {
  mail_.Send("Ann Lee", "1@sky.pager", "first", "", /*receipt=*/true);
  mail_.Send("Ann Lee", "2@sky.pager", "second");
  (void)mail_.Route();
  std::vector<host::StoredMessage> before = mail_.Messages("sky.box");
  ASSERT_EQ(before.size(), 2u);
  const std::string db = mail_.DataPath("sky.box");
  // Changes nothing but the class of the second message, so 1 can later make it a message again.
  // The assertion sits in this lambda because notify returns a status, and ASSERT cannot leave a
  // function that returns a value.
  auto setClass = [&](int noteClass) {
    std::string sql = "sqlite3 '" + db + "' 'UPDATE notes SET class=" + std::to_string(noteClass) +
                      " WHERE id=" + std::to_string(before[1].id) + "'";
    ASSERT_EQ(std::system(sql.c_str()), 0);
  };
  // While the first page goes out (its confirmation is being mailed), the
  // second message becomes unreadable as a message.
  tap_.reporter = TapReporter{
      nullptr, [&](std::string_view, std::string_view, std::string_view, std::string_view) {
        setClass(8);
        return HostStatus{0};
      }};
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersLogout();
  Scan();
  EXPECT_EQ(BlocksSent().size(), 1u);
  // The message that could not be opened is not counted; it counts when a later scan handles it.
  EXPECT_EQ(service_.counters.messagesToday, 1u);
  setClass(1);
  std::vector<host::StoredMessage> after = mail_.Messages("sky.box");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].subject, "second");

  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersLogout();
  Scan();
  EXPECT_EQ(BlocksSent().size(), 2u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
}

TEST_F(MailScanTest, ScanCutShortIsFinishedWithoutPagingOrReportingTwice) {
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager,3@sky.pager,4@sky.pager", "Fire drill");
  (void)mail_.Route();
  ASSERT_EQ(HostCreateDatabase("PageLog.kvd", kHostDatabaseClass, 0), kHostOk);
  ASSERT_EQ(PageLogOpen(pageLog_, "PageLog.kvd", ""), 0);
  // What a gateway that was killed had done: recipient 1 paged and
  // reported, 2 refused by the company and 3 accepted, neither reported.
  {
    const MessageKey key = OnlyMessage();
    // A second journal object on the same path writes the entries. The one in scans_ does not
    // learn of them, so the restart below is needed to have them read from the file.
    ScanJournal journal(ScanJournalPath(GatewayDataDirectory()));
    using Kind = RecipientStep::Kind;
    ASSERT_TRUE(journal.Record(key, 0, {.kind = Kind::kPaged, .sent = {{0, 10}}}));
    ASSERT_TRUE(journal.Record(key, 0, {.kind = Kind::kReported}));
    ASSERT_TRUE(journal.Record(key, 1, {.kind = Kind::kPaged, .status = kMsgRejectedByCompany}));
    ASSERT_TRUE(journal.Record(key, 2, {.kind = Kind::kPaged, .sent = {{0, 10}}}));
  }
  Restart();
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersLogout();
  Scan();
  ASSERT_EQ(BlocksSent().size(), 1u);
  EXPECT_EQ(BlocksSent()[0].substr(0, 3),
            "\x02"
            "4\r");
  // Recipients 2, 3 and 4 are settled by this scan: one failure and two successes. Recipient 1 was
  // already reported and is not counted again.
  EXPECT_EQ(service_.counters.recipientsToday, 3u);
  EXPECT_EQ(service_.counters.failuresToday, 1u);
  EXPECT_EQ(service_.counters.successesToday, 2u);
  // The page accepted before the kill is logged and counted now.
  EXPECT_EQ(service_.counters.bytesToday, 20u);
  // Pager 1 is missing because a reported recipient is not logged again, and pager 2 because a
  // refused page is not logged.
  EXPECT_EQ(LoggedPages(), (std::vector<std::string>{"3 10", "4 10"}));
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("2@sky.pager: Message rejected by paging company."), std::string::npos)
      << reports[0];
  EXPECT_EQ(reports[0].find("1@sky.pager"), std::string::npos) << reports[0];
  EXPECT_FALSE(std::filesystem::exists(ScanJournalPath(GatewayDataDirectory())));
}

// What a page writes goes to each file in one transaction: the documents
// of a page's parts together in the page log; the marks and the removals
// of a run of pages that mail nobody together in the mail file (a page
// whose receipt is mailed is told on its own, at once, as ever).
TEST_F(MailScanTest, PagesAreWrittenInOneTransactionPerFile) {
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += std::string(9, static_cast<char>('a' + i)) + " ";
  service_.settings.maxMessageLength = 80;
  service_.settings.maxParts = 3;
  ASSERT_EQ(HostCreateDatabase("PageLog.kvd", kHostDatabaseClass, 0), kHostOk);
  ASSERT_EQ(PageLogOpen(pageLog_, "PageLog.kvd", ""), 0);
  struct Case {
    std::vector<std::pair<std::string, bool>> messages;  // subject, receipt asked
    size_t blocks;
    // By how much each file's transaction counter may rise during the scan.
    uint32_t logTransactions, mailTransactions;
  };
  // The long text goes out in 3 parts, so the first case has 3 + 1 + 1 = 5 blocks. Its three
  // messages ask for no receipt and share one transaction in the mail file.
  const Case cases[] = {
      {{{longText, false}, {"second", false}, {"third", false}}, 5, 1, 1},
      {{{longText, true}}, 3, 1, 2},  // the mark on its own, then the removal
  };
  // The lists of blocks and logged pages are not emptied between the cases, so the expected number
  // grows: 5 after the first, 8 after the second.
  size_t blocks = 0;
  for (const Case& c : cases) {
    int pin = 1;
    for (const auto& [subject, receipt] : c.messages) {
      mail_.Send("Ann Lee", std::to_string(pin++) + "@sky.pager", subject, "", receipt);
    }
    (void)mail_.Route();
    // Read after routing, which writes to sky.box itself; taken earlier, the difference would
    // include the router's transactions.
    const uint32_t log = Transactions("PageLog.kvd"), mail = Transactions("sky.box");
    CompanyAnswersCall();
    for (size_t i = 0; i < c.blocks; ++i) CompanyAnswersBlock("\x06\r");
    CompanyAnswersLogout();
    Scan();
    blocks += c.blocks;
    EXPECT_EQ(BlocksSent().size(), blocks);
    EXPECT_EQ(LoggedPages().size(), blocks);
    EXPECT_EQ(Transactions("PageLog.kvd") - log, c.logTransactions) << c.messages.size();
    EXPECT_EQ(Transactions("sky.box") - mail, c.mailTransactions) << c.messages.size();
    EXPECT_TRUE(mail_.Messages("sky.box").empty());
    EXPECT_FALSE(std::filesystem::exists(ScanJournalPath(GatewayDataDirectory())));
  }
}

TEST_F(MailScanTest, MarksThatCannotBeWrittenHoldPagingAndPageNobodyTwice) {
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager", "Fire drill");
  (void)mail_.Route();
  MailFileWritable(false);
  // Answers for one page are enough for the next three scans, because the first stops after pager
  // 1 and the two that follow send nothing.
  CompanyTakesOnePage();
  Scan();  // 1 is paged; the router cannot be told, and the scan stops
  Scan();  // held: nothing goes out
  EXPECT_EQ(BlocksSent().size(), 1u);
  MailFileWritable(true);
  Scan();  // held: 1 is reported, 2 is not paged yet
  EXPECT_EQ(BlocksSent().size(), 1u);
  CompanyTakesOnePage();
  Scan();
  ASSERT_EQ(BlocksSent().size(), 2u);
  EXPECT_EQ(BlocksSent()[1].substr(0, 3),
            "\x02"
            "2\r");
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  // One line for each recipient, although telling the router about pager 1 took three tries.
  // Repeating the report does not repeat the log line or the counting.
  EXPECT_EQ(LinesStartingWith("VORPEX: Page successfully sent by user Ann Lee"), 2u);
  // The first two scans fail to tell the router; the third succeeds.
  EXPECT_EQ(LinesStartingWith("VORPEX: Error reporting the page to 1@sky.pager to the router: "),
            2u);
  // Logged when paging from the file is stopped, and not repeated by the second scan, which finds
  // it stopped already.
  EXPECT_EQ(LinesStartingWith("VORPEX: No more pages from sky.box until what was done can be "
                              "written"),
            1u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Pages from sky.box go out again"), 1u);
  EXPECT_EQ(service_.counters.recipientsToday, 2u);
  EXPECT_EQ(service_.counters.successesToday, 2u);
}

TEST_F(MailScanTest, MessageThatCannotBeRemovedStaysAndIsNotPagedAgain) {
  mail_.Send("Ann Lee", "1@sky.pager", "Fire drill");
  (void)mail_.Route();
  // Updates still work, unlike with MailFileWritable(false). The router is told of the page, and
  // the removal alone fails.
  Sql("CREATE TRIGGER full_delete BEFORE DELETE ON notes BEGIN SELECT RAISE(ABORT, 'full'); END;");
  CompanyTakesOnePage();
  Scan();
  Scan();
  EXPECT_EQ(mail_.Messages("sky.box").size(), 1u);
  Sql("DROP TRIGGER full_delete;");
  Scan();
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  EXPECT_EQ(BlocksSent().size(), 1u);
  // Once for each of the two scans under the trigger; the third removes the message without
  // sending a block.
  EXPECT_EQ(LinesStartingWith("VORPEX: Error removing a handled message from sky.box: "), 2u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Page successfully sent by user Ann Lee"), 1u);
}

TEST_F(MailScanTest, JournalThatCannotBeWrittenHoldsPaging) {
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager", "Fire drill");
  (void)mail_.Route();
  const std::string journal = ScanJournalPath(GatewayDataDirectory());
  // A directory at the journal's name cannot be opened for writing even by the superuser, whereas
  // file permissions would not stop that user. The test thus works under any account.
  ASSERT_EQ(::mkdir(journal.c_str(), 0750), 0);  // no file can be written there
  CompanyTakesOnePage();
  Scan();  // 1 is paged and reported; what the journal lacks stops the scan
  Scan();
  EXPECT_EQ(BlocksSent().size(), 1u);
  ASSERT_EQ(::rmdir(journal.c_str()), 0);
  Scan();  // the journal is written again; 2 waits for the next scan
  CompanyTakesOnePage();
  Scan();
  EXPECT_EQ(BlocksSent().size(), 2u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  // Once for each of the two scans made while the directory stood there.
  EXPECT_EQ(LinesStartingWith("VORPEX: Error writing the scan journal " + journal), 2u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Page successfully sent by user Ann Lee"), 2u);
}

TEST_F(MailScanTest, MessageWhoseRecipientsCannotAllBeCountedStays) {
  mail_.Send("Ann Lee", "1@sky.pager", "Fire drill");
  (void)mail_.Route();
  {
    // A copy that no router of this host writes: more recipients than a
    // 16-bit count holds.
    std::unique_ptr<host::Store> store;
    // Writes the note into the file directly, past the mail calls and the router. The store is
    // closed at the end of the block, before the scan opens the file.
    ASSERT_EQ(host::Store::Open(mail_.DataPath("sky.box"), &store), 0);
    host::Note note;
    note.note_class = kNoteClassDocument;
    // 0x10000 is 65536, one more than a 16-bit count can hold. Cut to 16 bits it would be 0, and
    // the message would look as if it had nobody left to page.
    note.Set(host::Item::TextList("Recipients", std::vector<std::string>(0x10000, "1@sky.pager")));
    ASSERT_EQ(store->Write(&note), 0);
  }
  CompanyTakesOnePage();
  Scan();
  EXPECT_EQ(BlocksSent().size(), 1u);  // the first message only
  ASSERT_EQ(mail_.Messages("sky.box").size(), 1u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Error counting the recipients of a message in sky.box: "
                              "Message has more than 65535 recipients in this mail file"),
            1u);
}

TEST(RetryPauseTest, PollingPeriodDoubledUpToFifteenMinutes) {
  // The pause is the polling period times 2 to the power of attempts minus 1. The fifth attempt at
  // 60000 gives 960000 and is cut to 900000. The row with 40 attempts makes sure that a very large
  // product still ends at the limit, and a polling period above the limit is cut at the first
  // attempt.
  const struct {
    uint32_t attempts;
    int64_t poll;
    int64_t pause;
  } cases[] = {{1, 60000, 60000},   {2, 60000, 120000},     {3, 60000, 240000},
               {4, 60000, 480000},  {5, 60000, 900000},     {40, 60000, 900000},
               {1, 1200000, 900000}, {1, 1000, 1000}};
  for (const auto& c : cases) {
    EXPECT_EQ(RetryPauseMillis(c.attempts, c.poll), c.pause) << c.attempts << " " << c.poll;
  }
}

// Retries for ten minutes, polling every minute; the port can be held busy
// as another program would.
class MailScanRetryTest : public MailScanTest {
 protected:
  // Sets the period in the ScanRun in use now. A Restart replaces that object, and both values are
  // 0 again afterwards.
  MailScanRetryTest() {
    scans_.retryMillis = 10 * 60 * 1000;
    scans_.pollMillis = 60 * 1000;
  }
  void PortBusy(bool busy) {
    int error = 0;
    // Keeping the port open here makes the gateway's own opening fail with "Error opening port.",
    // a reason that may pass. Assigning null destroys the holder and frees the port.
    holder_ = busy ? ports_.Open("COM1", &error) : nullptr;
  }
  // Advances the clock from where it stands, so the seconds of successive calls add up.
  void ScanAfter(uint64_t seconds) {
    clock_.Advance(seconds * 1000);
    Scan();
  }
  // Counts failed attempts that are followed by another. The last failure, logged as "not sent
  // after", is not among them.
  size_t Attempts() const { return LinesStartingWith("VORPEX: Page to 5550001 of sky.pager not sent (attempt "); }

  // Destroyed before the members of the base classes, so the port is given back while ports_ still
  // exists.
  std::unique_ptr<os::SerialPort> holder_;
};

TEST_F(MailScanRetryTest, PageThatFailsTwiceAndThenGoesIsDeliveredOnceAndNeverReportedFailed) {
  service_.settings.domain = "sky.pager";
  mail_.Send("Ann Lee", "5550001@sky.pager", "Fire drill");
  (void)mail_.Route();
  PortBusy(true);
  // The first attempt at second 0 sets the next for 60, so the scan at 30 passes it over. The one
  // at 61 tries again and sets the next for 181; the scan at 121 passes it over, and the one at
  // 182 sends the page.
  Scan();
  EXPECT_EQ(LogLines().back(), "VORPEX: Page to 5550001 of sky.pager not sent (attempt 1), next "
                               "attempt in 60 seconds: Error opening port.");
  ScanAfter(30);  // not yet
  EXPECT_EQ(Attempts(), 1u);
  ScanAfter(31);
  EXPECT_EQ(LogLines().back(), "VORPEX: Page to 5550001 of sky.pager not sent (attempt 2), next "
                               "attempt in 120 seconds: Error opening port.");
  PortBusy(false);
  CompanyTakesOnePage();
  ScanAfter(60);  // not yet
  EXPECT_TRUE(BlocksSent().empty());
  ScanAfter(61);
  EXPECT_EQ(BlocksSent().size(), 1u);
  EXPECT_EQ(Attempts(), 2u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Page successfully sent by user Ann Lee"), 1u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Unable to send page"), 0u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  EXPECT_TRUE(Reports().empty());
  // Three attempts are one recipient and one success; the two that failed leave no trace in the
  // counters.
  EXPECT_EQ(service_.counters.recipientsToday, 1u);
  EXPECT_EQ(service_.counters.successesToday, 1u);
  EXPECT_EQ(service_.counters.failuresToday, 0u);
}

TEST_F(MailScanRetryTest, PageThatKeepsFailingIsReportedOnceWhenThePeriodEnds) {
  service_.settings.domain = "sky.pager";
  mail_.Send("Ann Lee", "5550001@sky.pager", "Fire drill");
  (void)mail_.Route();
  PortBusy(true);
  Scan();
  // The pauses are 1, 2, 4 and 8 minutes. The last would lead from minute 7 to 15, beyond the ten
  // minutes, so the final attempt comes at minute 10. The scans at 11 and 12 show that nothing
  // more happens.
  for (int minute = 1; minute <= 12; ++minute) ScanAfter(60);
  // Attempts at 0, 1, 3 and 7 minutes wait again; the fifth, when the ten
  // minutes end, is the last.
  EXPECT_EQ(Attempts(), 4u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Page to 5550001 of sky.pager not sent after 5 attempts in "
                              "10 minutes: Error opening port."),
            1u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Unable to send page by user Ann Lee: Error opening port."),
            1u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("5550001@sky.pager: Error opening port."), std::string::npos)
      << reports[0];
  // Five attempts count as a single failure, at the moment it is reported.
  EXPECT_EQ(service_.counters.failuresToday, 1u);
}

TEST_F(MailScanRetryTest, PageTheCompanyRefusesIsReportedAtOnce) {
  mail_.Send("Ann Lee", "5550001@sky.pager", "Fire drill");
  (void)mail_.Route();
  CompanyAnswersCall();
  // A refusal by the company is not a passing reason, so the page is reported in this scan
  // although a retry period is set.
  CompanyAnswersBlock("511 Invalid pager ID\r\x1e\r");
  CompanyAnswersLogout();
  Scan();
  EXPECT_EQ(Attempts(), 0u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("Message rejected by paging company."), std::string::npos);
}

TEST_F(MailScanRetryTest, WaitingPageHoldsUpNobodyAndKeepsItsPlaceOverARestart) {
  service_.settings.domain = "sky.pager";
  mail_.Send("Ann Lee", "5550001@sky.pager", "First");
  (void)mail_.Route();
  PortBusy(true);
  Scan();
  // With the port free, an attempt on the first page would now succeed. What holds it back in the
  // next scan is its time in the journal.
  PortBusy(false);
  // The new ScanRun has no retry period, so the waiting page and the time of its next attempt come
  // from the journal's file.
  Restart();  // the gateway was stopped and started again
  mail_.Send("Ann Lee", "5550002@sky.pager", "Second");
  (void)mail_.Route();
  CompanyTakesOnePage();
  ScanAfter(10);  // the second goes; the first waits for its time
  ASSERT_EQ(BlocksSent().size(), 1u);
  // Nine characters: the start byte, the seven digits of the number and the carriage return.
  EXPECT_EQ(BlocksSent()[0].substr(0, 9), "\x02" "5550002\r");
  CompanyTakesOnePage();
  // 10 + 51 = 61 seconds after the failure, just past the first pause of 60.
  ScanAfter(51);
  ASSERT_EQ(BlocksSent().size(), 2u);
  EXPECT_EQ(BlocksSent()[1].substr(0, 9), "\x02" "5550001\r");
  EXPECT_EQ(Attempts(), 1u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  EXPECT_TRUE(Reports().empty());
}

TEST(ScanJournalTest, KeepsStepsAcrossReadsAndPassesOverACutLine) {
  os::TempDir dir;
  const std::string path = dir / "PGWSCAN.JNL";
  // The two keys differ in nothing but the posted date, as when a document id is given to a new
  // message.
  MessageKey a{"sky.box", 7, "2026-12-22 05:31:25"};
  MessageKey reused{"sky.box", 7, "2026-12-23 08:00:00"};
  using Kind = RecipientStep::Kind;
  {
    ScanJournal j(path);
    ASSERT_TRUE(j.Record(a, 0, {.kind = Kind::kPaged, .sent = {{1, 80}, {2, 12}}}));
    // A second entry for the same recipient; when the file is read, the later one decides.
    ASSERT_TRUE(j.Record(a, 0, {.kind = Kind::kReported}));
    ASSERT_TRUE(j.Record(a, 1, {.kind = Kind::kPaged, .status = 13125}));
    // Recipient 2 is left out, so that the cut line added below is the only one to speak of it.
    ASSERT_TRUE(j.Record(a, 3,
                         {.kind = Kind::kWaiting,
                          .status = 13189,
                          .sent = {{1, 80}},
                          .firstAttempt = 1000,
                          .attempts = 2,
                          .nextAttempt = 5000}));
  }
  // A line cut by a crash, and one of an older gateway (six fields).
  os::WriteFile(path, os::ReadFile(path) + "P\t0\t4\t7\t2026-12-22 05:31:25\tsky.box\n" +
                          "R\t0\t2\t7\t2026-12");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The owner may read and write, the group may read, and others have no access.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ScanJournal j(path);
  EXPECT_TRUE(j.Find(a, 0)->reported());
  EXPECT_FALSE(j.Find(a, 1)->reported());
  EXPECT_EQ(j.Find(a, 1)->status, 13125);
  // The line cut in the middle of its date named recipient 2; it is passed over, and the recipient
  // counts as not begun.
  EXPECT_FALSE(j.Find(a, 2).has_value());
  const RecipientStep waiting = *j.Find(a, 3);
  EXPECT_TRUE(waiting.waiting());
  EXPECT_EQ(waiting.status, 13189);
  EXPECT_EQ(waiting.sent, (std::vector<PageSent>{{1, 80}}));
  EXPECT_EQ(waiting.firstAttempt, 1000);
  EXPECT_EQ(waiting.attempts, 2u);
  EXPECT_EQ(waiting.nextAttempt, 5000);
  // The six-field line is accepted for recipient 4, with no parts sent, because it has no field
  // for them.
  EXPECT_TRUE(j.Find(a, 4)->sent.empty());
  EXPECT_FALSE(j.Find(reused, 0).has_value());  // same id, another message
  // Id 7 is still in the mail file, so its entries have to survive the compaction; a journal read
  // anew from the file confirms it.
  j.Retain("sky.box", {7});
  j.Compact();
  EXPECT_TRUE(ScanJournal(path).Find(a, 1).has_value());
  j.Forget(a);
  j.Compact();
  // Once the last message is forgotten there is nothing to write, and compacting removes the file
  // instead of leaving an empty one.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ScanJournalTest, ALinkAtItsNameIsRefusedAndLeftAlone) {
  os::TempDir dir;
  const std::string path = dir / "PGWSCAN.JNL";
  os::WriteFile(dir / "elsewhere", "keep\n");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
  ScanJournal j(path);
  EXPECT_EQ(j.problem(), ScanJournal::Problem::kNotAFile);
  EXPECT_FALSE(j.Record({"sky.box", 7, "x"}, 0, {}));
  // The unchanged text shows that no entry was written through the link.
  EXPECT_EQ(os::ReadFile(dir / "elsewhere"), "keep\n");

  // A link put at the name between two scans is refused by the next entry.
  const std::string other = dir / "other.jnl";
  ScanJournal k(other);
  ASSERT_TRUE(k.Record({"sky.box", 7, "x"}, 0, {}));
  // Closes the file, so the next entry has to open it by name and meets the link. While it was
  // open, entries would go on to the file already held, whatever stood at the name.
  k.EndPass();
  ASSERT_EQ(::unlink(other.c_str()), 0);
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), other.c_str()), 0);
  EXPECT_FALSE(k.Record({"sky.box", 7, "x"}, 1, {}));
  EXPECT_EQ(os::ReadFile(dir / "elsewhere"), "keep\n");
}

// The journal stays open during a scan; once it is written anew (a
// message forgotten) the entries that follow go to the new file.
TEST(ScanJournalTest, EntriesAfterARewriteReachTheNewFile) {
  os::TempDir dir;
  const std::string path = dir / "PGWSCAN.JNL";
  const MessageKey gone{"sky.box", 1, "a"}, kept{"sky.box", 2, "b"};
  ScanJournal j(path);
  ASSERT_TRUE(j.Record(gone, 0, {}));
  ASSERT_TRUE(j.Record(kept, 0, {}));
  j.Forget(gone);
  // Writes the journal anew without the forgotten message. The next entry must not go to the file
  // held open before, or it would be lost with it.
  j.Compact();
  ASSERT_TRUE(j.Record(kept, 1, {.kind = RecipientStep::Kind::kReported}));
  // Ends the writing before a second journal object reads the path, which shows what the file
  // contains, not what is in memory.
  j.EndPass();
  ScanJournal read(path);
  EXPECT_FALSE(read.Find(gone, 0));
  EXPECT_TRUE(read.Find(kept, 0));
  ASSERT_TRUE(read.Find(kept, 1));
  EXPECT_TRUE(read.Find(kept, 1)->reported());
}

}  // namespace
}  // namespace gateway

#include "gateway/task/mail_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/data_directory.h"
#include "gateway/messages.h"
#include "gateway/task/scan_journal.h"
#include "gateway/task/task_runtime.h"
#include "gateway/testing/tap_test_support.h"
#include "gateway/testing/test_host.h"
#include "host/host.h"
#include "host/host_mail.h"
#include "host/mail_test_support.h"

namespace gateway {
namespace {

class MailScanTest : public testing::TapTest {
 protected:
  MailScanTest() {
    RegisterGatewayStrings();
    mail_.AddPerson("Ann Lee", "ann.box");
    mail_.AddDomain("sky.pager", "sky.box");
    service_.settings.mailFile = "sky.box";
    service_.settings.messageContents = kContentSubject;
    service_.settings.pagerType = 1;
  }
  ~MailScanTest() override { (void)service_.mailFileHandle.Close(); }

  void Scan() {
    if (!service_.mailFileHandle) {
      ASSERT_EQ(HostMailOpenFile(mail_.DataPath("sky.box"), service_.mailFileHandle.Receive()), 0);
    }
    MailScan(task_, tap_, pageLog_, service_);
  }

  std::vector<std::string> LogLines() const {
    return testing::LogLinesOf(os::ReadFile(mail_.DataPath("kivra.log")));
  }
  size_t LinesStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& line : LogLines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Subjects and bodies of the reports the router gave the sender.
  std::vector<std::string> Reports() {
    (void)mail_.Route();
    std::vector<std::string> out;
    for (const host::StoredMessage& m : mail_.Messages("ann.box")) {
      out.push_back(m.subject + " | " + m.body);
    }
    return out;
  }

  host::MailInstallation mail_;
  TaskContext task_{.moduleHandle = kGatewayModule};
  PageLog pageLog_;  // not open: accepted pages are not logged
};

TEST_F(MailScanTest, EmptyMailFileChangesNothingAndOpensNoCall) {
  ASSERT_EQ(HostMailCreateFile(mail_.DataPath("sky.box"), "mailbox.kvt", "sky",
                               service_.mailFileHandle.Receive()),
            0);
  Scan();
  EXPECT_EQ(service_.counters.callsToday, 0u);
  EXPECT_EQ(service_.counters.messagesToday, 0u);
  EXPECT_TRUE(line_.writes().empty());
}

TEST_F(MailScanTest, ThreeRecipientsAreThreePagesAndTheMessageGoesThoughOneFailed) {
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager,3@sky.pager", "Fire drill");
  (void)mail_.Route();
  CompanyAnswersCall();
  CompanyAnswersBlock("211 Page(s) Sent\r\x06\r");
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
  EXPECT_EQ(service_.counters.bytesToday, 2u * std::string("Fire drill").size());
  EXPECT_EQ(LinesStartingWith("VORPEX: Page successfully sent by user Ann Lee"), 2u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Unable to send page by user Ann Lee"), 1u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("2@sky.pager: Message rejected by paging company."), std::string::npos)
      << reports[0];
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
  modem_.stopRequested = [&] {
    return stopping && BlocksSent().size() >= 2 &&
           clock_.Millis() >= line_.write_times().back() + 3000;
  };
  Scan();
  EXPECT_EQ(BlocksSent().size(), 2u);
  EXPECT_LT(clock_.Millis() - line_.write_times().back(), 5000u);
  EXPECT_FALSE(line_.open());
  EXPECT_EQ(service_.counters.successesToday, 1u);
  EXPECT_EQ(service_.counters.failuresToday, 0u);
  EXPECT_EQ(LinesStartingWith("VORPEX: Unable to send page"), 0u);
  EXPECT_EQ(
      LinesStartingWith("VORPEX: Stopping; the page by user Ann Lee is left for the next start"),
      1u);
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
  EXPECT_EQ(blocks[2].substr(1, 2), "2\r");
  EXPECT_EQ(blocks[3].substr(1, 2), "3\r");
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
}

TEST_F(MailScanTest, AFailedPageIsLoggedWithWhatTheLineSaid) {
  mail_.Send("Ann Lee", "1@sky.pager", "Fire drill");
  (void)mail_.Route();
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
  mail_.Send("Ann Lee", "1@sky.pager,2@sky.pager,3@sky.pager", "Fire drill");
  (void)mail_.Route();
  // What a scan that was killed had done: recipient 1 paged and reported,
  // recipient 2 refused by the company but not yet reported.
  {
    HostHandle file = 0, list = 0, message = 0;
    DocumentId* ids = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(HostMailOpenFile(mail_.DataPath("sky.box"), &file), 0);
    ASSERT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(HostMailOpenMessage(file, list, 0, &message), 0);
    char posted[40] = {};
    uint16_t length = 0;
    ASSERT_EQ(HostMailGetItem(message, kMailItemPostedDate, posted, sizeof posted, &length), 0);
    MessageKey key{"sky.box", ids[0], std::string(posted, length)};
    ScanJournal journal(ScanJournalPath(GatewayDataDirectory()));
    ASSERT_TRUE(journal.RecordPaged(key, 0, 0));
    ASSERT_TRUE(journal.RecordReported(key, 0, 0));
    ASSERT_TRUE(journal.RecordPaged(key, 1, kMsgRejectedByCompany));
    (void)HostMailCloseMessage(message);
    (void)HostFreeMemory(list);
    (void)HostMailCloseFile(file);
  }
  CompanyAnswersCall();
  CompanyAnswersBlock("\x06\r");
  CompanyAnswersLogout();
  Scan();
  ASSERT_EQ(BlocksSent().size(), 1u);
  EXPECT_EQ(BlocksSent()[0].substr(0, 3),
            "\x02"
            "3\r");
  EXPECT_EQ(service_.counters.recipientsToday, 2u);
  EXPECT_EQ(service_.counters.failuresToday, 1u);
  EXPECT_TRUE(mail_.Messages("sky.box").empty());
  std::vector<std::string> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("2@sky.pager: Message rejected by paging company."), std::string::npos)
      << reports[0];
  EXPECT_EQ(reports[0].find("1@sky.pager"), std::string::npos) << reports[0];
  EXPECT_FALSE(std::filesystem::exists(ScanJournalPath(GatewayDataDirectory())));
}

TEST(ScanJournalTest, KeepsStepsAcrossReadsAndPassesOverACutLine) {
  os::TempDir dir;
  const std::string path = dir / "PGWSCAN.JNL";
  MessageKey a{"sky.box", 7, "2026-12-22 05:31:25"};
  MessageKey reused{"sky.box", 7, "2026-12-23 08:00:00"};
  {
    ScanJournal j(path);
    ASSERT_TRUE(j.RecordPaged(a, 0, 0));
    ASSERT_TRUE(j.RecordReported(a, 0, 0));
    ASSERT_TRUE(j.RecordPaged(a, 1, 13125));
  }
  os::WriteFile(path, os::ReadFile(path) + "R\t0\t2\t7\t2026-12");  // cut by a crash
  ScanJournal j(path);
  EXPECT_TRUE(j.Find(a, 0)->reported);
  EXPECT_FALSE(j.Find(a, 1)->reported);
  EXPECT_EQ(j.Find(a, 1)->status, 13125);
  EXPECT_FALSE(j.Find(a, 2).has_value());
  EXPECT_FALSE(j.Find(reused, 0).has_value());  // same id, another message
  j.Retain("sky.box", {7});
  j.Compact();
  EXPECT_TRUE(ScanJournal(path).Find(a, 1).has_value());
  j.Forget(a);
  j.Compact();
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace gateway

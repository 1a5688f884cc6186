// The gateway's whole job against pagesim: mail in the service's mail file
// becomes pages at the paging company, and every recipient is reported
// back to the router.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gateway/testing/paging_site.h"

namespace gateway {
namespace {

using testing::CompanyPage;
using testing::PagingSite;
using testing::StoredMail;

std::vector<std::string> Subjects(const std::vector<StoredMail>& mail) {
  std::vector<std::string> subjects;
  for (const StoredMail& m : mail) subjects.push_back(m.subject);
  return subjects;
}

TEST(PagingEndToEnd, AlphanumericNumericAndRejectedPagesAreEachReported) {
  PagingSite site;
  site.AddGateway({"PagerPersonOK=YES"});
  site.AddPin("5550002", {"PagerTypeVal#=2", "PagerContentVal#=2"});
  site.StartCompany({"--reject-pin", "5550666"});
  site.Send("5550001@sky.pager", "Call home", "The meeting moved to 3 pm.", true);
  site.Send("555-0002@sky.pager", "555-0199");
  site.Send("5550666@sky.pager", "Lost pager", "", true);
  ASSERT_TRUE(site.RunGateway(3));
  site.Route();

  std::vector<CompanyPage> pages = site.Pages();
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].pin, "5550001");
  EXPECT_EQ(pages[0].text, "Ann Lee: Call home: The meeting moved to 3 pm.");
  EXPECT_EQ(pages[1].pin, "5550002");
  EXPECT_EQ(pages[1].text, "555-0199");
  EXPECT_EQ(Calls(pages), (std::vector<int>{1, 1}));

  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 2u);
  // The confirmation only for the accepted page that asked for a receipt;
  // the router's reports for the receipt and for the rejected page.
  std::vector<StoredMail> mail = site.Mail("ann.box");
  ASSERT_EQ(Subjects(mail), (std::vector<std::string>{
                                "Message Transmitted Successfully for 5550001",
                                "Delivered: Call home", "Not delivered: Lost pager"}));
  EXPECT_EQ(mail[0].from, "Pager Gateway Daemon");
  EXPECT_EQ(mail[0].body, "Ann Lee: Call home: The meeting moved to 3 pm.");
  EXPECT_NE(mail[2].body.find("  5550666@sky.pager: Message rejected by paging company.\n"),
            std::string::npos)
      << mail[2].body;
  EXPECT_TRUE(site.Mail("sky.box").empty());
  std::string log = site.Kivra({"doc", "list", "PageLog.kvd", "--form", "Pager Message Log"});
  EXPECT_NE(log.find("Pager Message Log"), std::string::npos);
}

// `kivra page` is the administrator's test page: the gateway's next pass
// sends it, from the administrator.
TEST(PagingEndToEnd, TestPageOfKivraPageIsSentAtTheNextPass) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany();
  site.Kivra({"page", "--service", "sky.pager", "5550001", "Testing 1 2 3"});
  ASSERT_TRUE(site.RunGateway(1));
  std::vector<CompanyPage> pages = site.Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].pin, "5550001");
  EXPECT_EQ(pages[0].text, "Pat Admin: Testing 1 2 3");
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Pat Admin"), 1u);
}

TEST(PagingEndToEnd, MessageWithThreeRecipientsIsRemovedThoughOneFailed) {
  PagingSite site;
  site.AddGateway();
  // Mail of a second domain goes into the same mail file: its recipients
  // are paged like the others.
  site.Kivra({"doc", "create", "NAMES", "--form", "Domain", "DomainName=other.pager",
              "MailFile=sky.box"});
  site.StartCompany({"--reject-pin", "2"});
  site.Send("1@sky.pager,2@sky.pager,3@other.pager", "Fire drill");
  ASSERT_TRUE(site.RunGateway(3));
  site.Route();
  EXPECT_EQ(Pins(site.Pages()), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 2u);
  EXPECT_TRUE(site.Mail("sky.box").empty());
  std::vector<StoredMail> mail = site.Mail("ann.box");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_NE(mail[0].body.find("  2@sky.pager: Message rejected by paging company.\n"),
            std::string::npos)
      << mail[0].body;
}

TEST(PagingEndToEnd, IdPromptAfterTheThirdReturnAndAPasswordKeptOutOfTheTrace) {
  PagingSite site;
  site.AddGateway({"PagerTAPPassword=PW42"}, {"PagerMDMDebug=YES"});
  site.StartCompany({"--id-after", "3", "--password", "PW42"});
  site.Send("5550001@sky.pager", "Call home");
  ASSERT_TRUE(site.RunGateway(1));
  EXPECT_EQ(Pins(site.Pages()), (std::vector<std::string>{"5550001"}));
  // The call's trace went into the page log with the password masked.
  std::string trace = site.Kivra({"doc", "list", "PageLog.kvd", "--form", "Pager Modem Log",
                                  "--json"});
  EXPECT_NE(trace.find("PG1****"), std::string::npos) << trace.substr(0, 3000);
  EXPECT_EQ(trace.find("PW42"), std::string::npos) << trace;
}

TEST(PagingEndToEnd, SixthLoginNakIsPassedOverUntilTheDefaultTimeLimit) {
  PagingSite site;  // no PGWTAP.INI: 100 characters, 15 seconds
  site.AddGateway();
  site.StartCompany({"--nak-logins", "6"});
  site.Send("5550001@sky.pager", "Call home");
  ASSERT_TRUE(site.RunGateway(1));
  EXPECT_EQ(site.CountLines("VORPEX: Resend <ESC>PG1 packet again"), 5u);
  // 13184 ended the first call; the second attempt called again.
  std::vector<CompanyPage> pages = site.Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].call, 2);
  // Fifteen seconds after the last login and the read then under way, on
  // top of the two calls and their waits.
  EXPECT_GE(site.lastRun(), 25.0);
}

TEST(PagingEndToEnd, ReplyLimitsComeFromTheSettingsFile) {
  PagingSite site;
  std::ofstream(site.data() + "/PGWTAP.INI") << "ReplyBytes=100\r\nReplyTimeout=0\r\n";
  site.AddGateway();
  site.StartCompany({"--nak-logins", "6"});
  site.Send("5550001@sky.pager", "Call home");
  ASSERT_TRUE(site.RunGateway(1));
  EXPECT_EQ(site.Pages().size(), 1u);
  // After the sixth NAK only the read under way (five seconds) instead of
  // fifteen seconds and the reads then under way: some 15 seconds less than
  // with the defaults (two calls and their waits take about 13 seconds).
  EXPECT_LT(site.lastRun(), 25.0);
}

TEST(PagingEndToEnd, BlockNakedSixTimesFailsWithoutRetry) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany({"--nak-blocks", "6"});
  site.Send("5550001@sky.pager", "Call home");
  ASSERT_TRUE(site.RunGateway(1));
  site.Route();
  EXPECT_TRUE(site.Pages().empty());
  EXPECT_EQ(site.CountLines("VORPEX: Checksum error, resend last block again"), 5u);
  std::vector<StoredMail> mail = site.Mail("ann.box");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_NE(mail[0].body.find("5550001@sky.pager: VORPEX: Checksum error, please try again later"),
            std::string::npos)
      << mail[0].body;
}

TEST(PagingEndToEnd, ForcedDisconnectIsFollowedByANewCall) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany({"--disconnect-after", "1"});
  site.Send("1@sky.pager", "first");
  site.Send("2@sky.pager", "second");
  ASSERT_TRUE(site.RunGateway(2));
  std::vector<CompanyPage> pages = site.Pages();
  EXPECT_EQ(Pins(pages), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Calls(pages), (std::vector<int>{1, 2}));
}

TEST(PagingEndToEnd, PinLimitOfOneCallsAgainForTheSamePin) {
  PagingSite site;
  site.AddGateway({"PagerMaxPINPerCall#=1"});
  site.StartCompany();
  site.Send("1@sky.pager", "a");
  site.Send("2@sky.pager", "b");
  site.Send("1@sky.pager", "c");
  ASSERT_TRUE(site.RunGateway(3));
  std::vector<CompanyPage> pages = site.Pages();
  EXPECT_EQ(Pins(pages), (std::vector<std::string>{"1", "2", "1"}));
  EXPECT_EQ(Calls(pages), (std::vector<int>{1, 1, 2}));
}

TEST(PagingEndToEnd, BlockLimitOfTwoSendsTheThirdPageInANewCall) {
  PagingSite site;
  site.AddGateway({"PagerBlocksPerCall#=2"});
  site.StartCompany({"--max-blocks", "2"});
  site.Send("1@sky.pager", "a");
  site.Send("2@sky.pager", "b");
  site.Send("3@sky.pager", "c");
  ASSERT_TRUE(site.RunGateway(3));
  EXPECT_EQ(Calls(site.Pages()), (std::vector<int>{1, 1, 2}));
}

TEST(PagingEndToEnd, KilledScanLosesNothingAndReportsNothingTwice) {
  PagingSite site;
  site.AddGateway();
  // Each answer takes a while, so that the scan is under way when killed.
  site.StartCompany({"--char-delay", "20"});
  const std::vector<std::string> pins = {"1", "2", "3", "4", "5"};
  for (const std::string& pin : pins) site.Send(pin + "@sky.pager", "page " + pin, "", true);
  {
    auto gateway = site.StartGateway();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (site.Outcomes() < 2 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(site.Outcomes(), 2u);
  }  // SIGKILL
  ASSERT_FALSE(site.Mail("sky.box").empty());
  site.StartCompany();
  {
    // Run until the mail file is empty: the outcome logged right before the
    // kill may be logged again, so the log's count cannot tell when the
    // restart is done, and a stop before then leaves a page for later.
    auto gateway = site.StartGateway();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!site.Mail("sky.box").empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(gateway->Stop(), 0);
  }
  site.Route();
  EXPECT_TRUE(site.Mail("sky.box").empty());
  // Every PIN was paged; a page under way when the gateway died may have
  // gone out twice, but the router heard of each recipient once.
  std::vector<std::string> paged = Pins(site.Pages());
  std::vector<std::string> reports;
  for (const StoredMail& m : site.Mail("ann.box")) {
    if (m.from == "Mail Router") reports.push_back(m.subject);
  }
  std::sort(reports.begin(), reports.end());
  std::vector<std::string> expected;
  for (const std::string& pin : pins) {
    EXPECT_NE(std::find(paged.begin(), paged.end(), pin), paged.end()) << pin;
    expected.push_back("Delivered: page " + pin);
  }
  EXPECT_EQ(reports, expected);
}

// Pages without receipts are told to the router in groups (one batch of the
// mail file for a run of them): a gateway killed before a group is written
// leaves its messages, which the next run finishes without paging again.
TEST(PagingEndToEnd, KilledScanOfPagesWithoutReceiptsLeavesNothingBehind) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany({"--char-delay", "20"});
  const std::vector<std::string> pins = {"1", "2", "3", "4", "5"};
  for (const std::string& pin : pins) site.Send(pin + "@sky.pager", "page " + pin);
  {
    auto gateway = site.StartGateway();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (site.Pages().size() < 2 && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(site.Pages().size(), 2u);
  }  // SIGKILL
  ASSERT_FALSE(site.Mail("sky.box").empty());
  site.StartCompany();
  ASSERT_TRUE(site.RunGateway(pins.size() - site.Outcomes()));
  site.Route();
  EXPECT_TRUE(site.Mail("sky.box").empty());
  std::vector<std::string> paged = Pins(site.Pages());
  for (const std::string& pin : pins) {
    EXPECT_NE(std::find(paged.begin(), paged.end(), pin), paged.end()) << pin;
  }
  // Only a page under way at the kill may go out again.
  EXPECT_LE(paged.size(), pins.size() + 1);
  EXPECT_TRUE(site.Mail("ann.box").empty());  // nobody asked to hear
}

}  // namespace
}  // namespace gateway

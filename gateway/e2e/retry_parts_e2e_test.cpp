// Pages that get through: a page that failed for a passing reason tried
// again until the paging company is there (PagerRetryMinutes), also over a
// killed gateway, and a long text sent as numbered parts (PagerMaxParts).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/testing/paging_site.h"

namespace gateway {
namespace {

using testing::CompanyPage;
using testing::PagingSite;
using testing::StoredMail;

// Waits until the gateway has logged `count` lines that begin with prefix.
bool WaitForLines(const PagingSite& site, const std::string& prefix, size_t count,
                  double seconds = 90) {
  // The log is read afresh each round, so lines written before the call count too. The count is
  // tested before the deadline, so even a wait of 0 seconds looks once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    size_t n = 0;
    // rfind with position 0 can match only at the start of the line; the comparison then adds 1 or
    // 0.
    for (const std::string& line : site.GatewayLines()) n += line.rfind(prefix, 0) == 0;
    if (n >= count) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<std::string> Subjects(const std::vector<StoredMail>& mail) {
  std::vector<std::string> subjects;
  for (const StoredMail& m : mail) subjects.push_back(m.subject);
  return subjects;
}

// Starts the gateway while the modem is there (its port is tested at the
// start), then takes the modem away, as when it is unplugged.
std::unique_ptr<testing::GatewayProcess> StartWithoutModem(PagingSite& site) {
  site.StartCompany();
  auto gateway = site.StartGateway();
  // The modem may go only after this line, since the port is tested at the start. EXPECT is used
  // because gtest's ASSERT macros return void and cannot stand in a function that returns a value.
  EXPECT_TRUE(WaitForLines(site, "VORPEX: Service sky.pager loaded", 1));
  site.StopCompany();
  return gateway;
}

TEST(RetryEndToEnd, PageWaitsForThePagingCompanyAndTheSenderHearsNoFailure) {
  PagingSite site;
  site.AddGateway({}, {"PagerRetryMinutes#=5"});
  auto gateway = StartWithoutModem(site);
  site.Send("5550001@sky.pager", "Call home");
  // The prefix ends before the attempt number, so any two failed attempts satisfy it. The second
  // proves that the page was tried again while the company was still away.
  ASSERT_TRUE(WaitForLines(site, "VORPEX: Page to 5550001 of sky.pager not sent (attempt ", 2));
  site.StartCompany();
  ASSERT_TRUE(WaitForLines(site, "VORPEX: Page successfully sent by user Ann Lee", 1));
  EXPECT_EQ(gateway->Stop(), 0);
  site.Route();
  ASSERT_EQ(site.Pages().size(), 1u);
  EXPECT_EQ(site.Pages()[0].pin, "5550001");
  // One outcome is expected although at least two attempts failed: a failure that will be retried
  // must not count as a result of its own.
  EXPECT_EQ(site.Outcomes(), 1u);
  EXPECT_TRUE(site.Mail("ann.box").empty());
  EXPECT_TRUE(site.Mail("sky.box").empty());
}

TEST(RetryEndToEnd, WithoutTheSettingTheFailureIsReportedAtOnce) {
  PagingSite site;
  site.AddGateway();
  auto gateway = StartWithoutModem(site);
  site.Send("5550001@sky.pager", "Call home");
  ASSERT_TRUE(WaitForLines(site, "VORPEX: Unable to send page by user Ann Lee", 1));
  EXPECT_EQ(gateway->Stop(), 0);
  site.Route();
  // The reason, then what the line said of it.
  EXPECT_EQ(site.CountLines("VORPEX: Unable to send page by user Ann Lee: Error opening port.: "
                            "COM1 -> " +
                            site.dir() + "/dev/COM1: No such file or directory"),
            1u);
  std::vector<StoredMail> mail = site.Mail("ann.box");
  // ASSERT, because mail[0] is read next and must exist.
  ASSERT_EQ(Subjects(mail), std::vector<std::string>{"Not delivered: Call home"});
  EXPECT_NE(mail[0].body.find("5550001@sky.pager: Error opening port."), std::string::npos)
      << mail[0].body;
}

TEST(RetryEndToEnd, KilledWhileRecipientsWaitEachIsDeliveredOnce) {
  PagingSite site;
  site.AddGateway({}, {"PagerRetryMinutes#=5"});
  {
    // The inner scope is what kills the gateway: the handle is destroyed at its end without
    // Stop(), so the process gets no orderly shutdown in which to finish or save its work.
    auto gateway = StartWithoutModem(site);
    site.Send("5550001@sky.pager,5550002@sky.pager", "Fire drill");
    ASSERT_TRUE(WaitForLines(site, "VORPEX: Page to 5550002 of sky.pager not sent (attempt 1)", 1));
  }  // killed (SIGKILL) while both wait
  site.StartCompany();
  ASSERT_TRUE(site.RunGateway(2));
  site.Route();
  std::vector<std::string> pins;
  for (const CompanyPage& page : site.Pages()) pins.push_back(page.pin);
  // The order in which the two go out after the restart does not matter here, so the pins are
  // sorted. A page sent twice would still show, as a third entry.
  std::sort(pins.begin(), pins.end());
  EXPECT_EQ(pins, (std::vector<std::string>{"5550001", "5550002"}));
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 2u);
  EXPECT_EQ(site.Outcomes(), 2u);
  EXPECT_TRUE(site.Mail("ann.box").empty());
  EXPECT_TRUE(site.Mail("sky.box").empty());
}

// A body of 200 characters, words of nine letters and a blank.
std::string LongBody() {
  std::string body;
  // Each word repeats its own letter, 'a' to 't', so a part cut at the wrong place or sent out of
  // order differs visibly.
  for (int i = 0; i < 20; ++i) body += std::string(9, static_cast<char>('a' + i)) + " ";
  // Replaces the last blank, so the text keeps its 200 characters and does not end in a blank that
  // trimming could remove.
  body.back() = 'z';
  return body;
}

TEST(PartsEndToEnd, LongMailReachesTheCompanyAsThreeNumberedPagesInOneCall) {
  PagingSite site;
  site.AddGateway({"PagerMaxParts#=3", "PagerMessageLength#=80", "PagerContentVal#=4"});
  site.StartCompany();
  const std::string body = LongBody();
  site.Send("5550001@sky.pager", "Alarm", body, /*receipt=*/true);
  ASSERT_TRUE(site.RunGateway(1));
  site.Route();
  std::vector<CompanyPage> pages = site.Pages();
  ASSERT_EQ(pages.size(), 3u);
  // "1/3 " leaves 76 of the 80 characters. Seven words with their blanks take 69 and an eighth
  // would need 79, so the cut falls at the blank at index 69. That blank is dropped and part two
  // starts at 70; likewise 139 is dropped and part three holds the 60 characters from 140.
  EXPECT_EQ(pages[0].text, "1/3 " + body.substr(0, 69));
  EXPECT_EQ(pages[1].text, "2/3 " + body.substr(70, 69));
  EXPECT_EQ(pages[2].text, "3/3 " + body.substr(140));
  // The same call number on every page shows that the parts shared one connection.
  for (const CompanyPage& page : pages) EXPECT_EQ(page.call, 1);
  EXPECT_EQ(Subjects(site.Mail("ann.box")),
            (std::vector<std::string>{"Message Transmitted Successfully for 5550001",
                                      "Delivered: Alarm"}));
  // One page log document per page, with its part number.
  std::string log =
      site.Kivra({"doc", "list", "PageLog.kvd", "--form", "Pager Message Log", "--json"});
  for (const char* part : {"\"PageMessagePart\":1", "\"PageMessagePart\":2",
                           "\"PageMessagePart\":3"}) {
    EXPECT_NE(log.find(part), std::string::npos) << log;
  }
}

TEST(PartsEndToEnd, RefusedSecondPartEndsThePageAndIsReported) {
  PagingSite site;
  site.AddGateway({"PagerMaxParts#=3", "PagerMessageLength#=80", "PagerContentVal#=4"});
  // Only the second part carries this text, so the company takes the first and refuses the next.
  site.StartCompany({"--reject-text", "2/3 "});
  site.Send("5550001@sky.pager", "Alarm", LongBody());
  ASSERT_TRUE(site.RunGateway(1));
  site.Route();
  std::vector<CompanyPage> pages = site.Pages();
  // The accepted first part stays with the company, and the third must not follow the refusal.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].text.substr(0, 4), "1/3 ");
  std::vector<StoredMail> mail = site.Mail("ann.box");
  // The sender gets a single report for the whole mail, a failure, even though one part arrived.
  ASSERT_EQ(Subjects(mail), std::vector<std::string>{"Not delivered: Alarm"});
  EXPECT_NE(mail[0].body.find("5550001@sky.pager: Message rejected by paging company."),
            std::string::npos)
      << mail[0].body;
}

}  // namespace
}  // namespace gateway

// Real mail in and out: a message sent over SMTP to a mail server (Exim)
// reaches the paging company as a page, and the failure report for a page
// the company rejects leaves through that mail server for the outside
// sender's Maildir, with no mail loop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "gateway/e2e/local_mta.h"
#include "gateway/testing/paging_site.h"

namespace gateway {
namespace {

using testing::CompanyPage;
using testing::LocalMta;
using testing::PagingSite;

bool WaitFor(const std::function<bool()>& done, double seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

size_t Lines(const std::string& text) {
  return text.empty() ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(MtaEndToEnd, SmtpMailBecomesAPageAndTheFailureReportReachesTheSender) {
  if (std::string why = LocalMta::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  PagingSite site;
  site.AddGateway();
  site.Kivra({"doc", "create", "NAMES", "--form", "Domain", "DomainName=pager.example",
              "MailFile=sky.box"});
  site.Kivra({"ini", "set", "Domain", "hub.example"});
  LocalMta mta(site.data() + "/../kivra.ini", site.data());
  site.StartCompany({"--reject-pin", "5550666"});

  ASSERT_TRUE(mta.Send("Ann Lee <ann@outside.example>", "5551234@pager.example",
                       "Grüße aus Köln", "Bitte zurückrufen – 5 €"));
  ASSERT_TRUE(mta.Send("Ann Lee <ann@outside.example>", "5550666@pager.example", "Lost pager",
                       "Where is it?"));
  ASSERT_TRUE(WaitFor([&] { return Lines(site.Kivra({"mail", "list", "mail.box"})) >= 4; }))
      << mta.Log();
  site.Route();
  ASSERT_TRUE(site.RunGateway(2));
  site.Route();

  std::vector<CompanyPage> pages = site.Pages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].pin, "5551234");
  EXPECT_EQ(pages[0].text, "Ann Lee: Grusse aus Koln: Bitte zuruckrufen - 5 EUR");

  ASSERT_TRUE(WaitFor([&] { return !mta.Maildir().empty(); })) << mta.Log();
  std::string report = mta.Maildir()[0];
  for (const char* line : {"\nTo: ann@outside.example\n", "\nSubject: Not delivered: Lost pager\n",
                           "\nAuto-Submitted: auto-replied\n",
                           "Mail Router <Mail.Router@hub.example>",
                           "  5550666@pager.example: Message rejected by paging company."}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  // No loop: after a few of Exim's queue runs nothing more has moved.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  site.Route();
  EXPECT_EQ(mta.Maildir().size(), 1u);
  EXPECT_EQ(mta.Queued(), 0) << mta.Log();
  EXPECT_EQ(site.Kivra({"mail", "list", "mail.box"}), "");
  EXPECT_TRUE(site.Mail("sky.box").empty());
}

}  // namespace
}  // namespace gateway

// WCTP services end to end: the built vorpex, kivra and pagesim as a WCTP
// carrier over HTTPS, with a CA made for the test that kivra.ini's
// PagerCAFile names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/testing/paging_site.h"

namespace gateway {
namespace {

using testing::JsonValue;
using testing::PagingSite;
using testing::StoredMail;

std::vector<std::string> Subjects(const std::vector<StoredMail>& mail) {
  std::vector<std::string> subjects;
  for (const StoredMail& m : mail) subjects.push_back(m.subject);
  return subjects;
}

// A gateway whose only service is WCTP needs no modem and no port: the
// page reaches the carrier over HTTPS, the sender gets the confirmation and
// the router's report, the page log counts it and keeps the trace of the
// pass with the security code masked; a refused PIN comes back to the
// sender in the carrier's words.
TEST(WctpEndToEnd, MailToAWctpServiceReachesTheCarrierOrItsRefusal) {
  PagingSite site;
  site.MakeCa();
  std::string url = site.StartCarrier({"--reject-pin", "5550666", "--password", "s3cret"});
  site.AddGatewayDocument({"PagerMDMDebug=YES"});
  site.AddWctpService(url, {"PagerTAPPassword=s3cret"});
  site.Send("5550001@wctp.pager", "Call home", "The meeting moved to 3 pm.", true);
  site.Send("5550666@wctp.pager", "Lost pager");
  ASSERT_TRUE(site.RunGateway(2));
  site.Route();

  std::vector<std::string> pages = site.CarrierPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(JsonValue(pages[0], "pin"), "5550001");
  EXPECT_EQ(JsonValue(pages[0], "text"), "Ann Lee: Call home: The meeting moved to 3 pm.");
  EXPECT_EQ(JsonValue(pages[0], "senderID"), "Hub");
  EXPECT_EQ(JsonValue(pages[0], "messageID").size(), 32u);

  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 1u);
  EXPECT_EQ(site.CountLines("VORPEX: WCTP page not delivered: wctp.pager 5550666: errorCode 403 "
                            "Invalid recipientID"),
            1u);
  std::vector<StoredMail> mail = site.Mail("ann.box");
  ASSERT_EQ(Subjects(mail),
            (std::vector<std::string>{"Message Transmitted Successfully for 5550001",
                                      "Delivered: Call home", "Not delivered: Lost pager"}));
  EXPECT_NE(mail[2].body.find("  5550666@wctp.pager: Message rejected by paging company: 403 "
                              "Invalid recipientID\n"),
            std::string::npos)
      << mail[2].body;

  std::string log =
      site.Kivra({"doc", "list", "PageLog.kvd", "--form", "Pager Message Log", "--json"});
  EXPECT_NE(log.find("wctp.pager"), std::string::npos) << log;
  std::string trace =
      site.Kivra({"doc", "list", "PageLog.kvd", "--form", "Pager Modem Log", "--json"});
  EXPECT_NE(trace.find("WctpPost: " + url), std::string::npos) << trace.substr(0, 2000);
  EXPECT_NE(trace.find("securityCode=\\\"******\\\""), std::string::npos) << trace.substr(0, 2000);
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
  EXPECT_TRUE(site.Mail("wctp.box").empty());
}

// A certificate made out to another name than the URL's host is refused;
// the page is reported failed and nothing reaches the carrier.
TEST(WctpEndToEnd, ACertificateForAnotherHostNameIsRefused) {
  PagingSite site;
  site.MakeCa();
  std::string url = site.StartCarrier({}, "other");
  site.AddGatewayDocument();
  site.AddWctpService(url);
  site.Send("5550001@wctp.pager", "Call home");
  ASSERT_TRUE(site.RunGateway(1));
  site.Route();
  EXPECT_TRUE(site.CarrierPages().empty());
  size_t refused = 0, failed = 0;
  for (const std::string& line : site.GatewayLines()) {
    refused +=
        line.starts_with("VORPEX: WCTP page not delivered: wctp.pager 5550001: TLS refused: ");
    failed += line.starts_with("VORPEX: Unable to send page by user Ann Lee");
  }
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(failed, 1u);
  std::vector<StoredMail> mail = site.Mail("ann.box");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_NE(mail[0].body.find("  5550001@wctp.pager: No connect.\n"), std::string::npos)
      << mail[0].body;
}

// One gateway, one pass over each service: the modem's TAP service and the
// WCTP service both deliver.
TEST(WctpEndToEnd, TapAndWctpServicesOfOneGatewayBothDeliver) {
  PagingSite site;
  site.MakeCa();
  std::string url = site.StartCarrier();
  site.StartCompany();
  site.AddGateway();
  site.AddWctpService(url);
  site.Send("5550001@sky.pager,5550002@wctp.pager", "Fire drill");
  ASSERT_TRUE(site.RunGateway(2));
  site.Route();
  ASSERT_EQ(site.Pages().size(), 1u);
  EXPECT_EQ(site.Pages()[0].pin, "5550001");
  std::vector<std::string> carrier = site.CarrierPages();
  ASSERT_EQ(carrier.size(), 1u);
  EXPECT_EQ(JsonValue(carrier[0], "pin"), "5550002");
  EXPECT_EQ(JsonValue(carrier[0], "text"), "Ann Lee: Fire drill");
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 2u);
}

}  // namespace
}  // namespace gateway

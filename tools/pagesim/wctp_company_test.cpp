// pagesim's WCTP carrier as a unit: what it answers each request with, and
// what it records.
#include "tools/pagesim/wctp_company.h"

#include <gtest/gtest.h>

#include <vector>

namespace pagesim {
namespace {

// Builds a request with the given PIN and security code, both pasted in unescaped, so they must
// hold no XML special characters. The message ID is derived from the PIN, 5550001 giving
// id-5550001, and the text holds escaped angle brackets, so a test can see both arrive in the
// right form.
std::string Submit(const std::string& pin, const std::string& code = "pw") {
  return "<?xml version=\"1.0\"?><wctp-Operation wctpVersion=\"wctp-dtd-v1r3\">"
         "<wctp-SubmitRequest><wctp-SubmitHeader submitTimestamp=\"2026-01-05T10:00:00\">"
         "<wctp-Originator senderID=\"hub\" securityCode=\"" + code + "\"/>"
         "<wctp-MessageControl messageID=\"id-" + pin + "\" allowResponse=\"false\"/>"
         "<wctp-Recipient recipientID=\"" + pin + "\"/></wctp-SubmitHeader>"
         "<wctp-Payload><wctp-Alphanumeric>Ann: db1 &lt;down&gt;</wctp-Alphanumeric>"
         "</wctp-Payload></wctp-SubmitRequest></wctp-Operation>";
}

// Builds the expected body with the same function the carrier uses, so these tests compare the
// choice of code and text, not the XML layout.
std::string Failure(int code, const std::string& text) {
  return WctpConfirmation(false, code, text);
}

TEST(WctpCompanyTest, AnswersEachRequestAsItsOptionsSay) {
  const std::string kAccepted = WctpConfirmation(true, 200, "Accepted");
  struct Case {
    const char* label;
    CompanyOptions company;
    WctpOptions wctp;
    std::vector<std::string> requests;
    std::vector<std::string> answers;  // bodies, in order
    int httpStatus;
    // Pages that reached the sink over all requests of the case.
    size_t recorded;
  };
  CompanyOptions password;
  password.password = "pw";
  CompanyOptions reject;
  reject.rejectPins = {"5550666"};
  // Pages 1 and 2 are within the count of 2 and get the error; page 3 goes through.
  WctpOptions busyTwice;
  busyTwice.errorCode = 503;
  busyTwice.errorCount = 2;
  WctpOptions http500;
  http500.httpStatus = 500;
  const Case cases[] = {
      {"accepted", {}, {}, {Submit("5550001")}, {kAccepted}, 200, 1},
      {"right and wrong security code", password, {}, {Submit("1", "pw"), Submit("2", "no")},
       {kAccepted, Failure(402, "Invalid securityCode")}, 200, 1},
      {"refused PIN", reject, {}, {Submit("5550666"), Submit("5550001")},
       {Failure(403, "Invalid recipientID"), kAccepted}, 200, 1},
      {"busy for the first two pages", {}, busyTwice, {Submit("1"), Submit("2"), Submit("3")},
       {Failure(503, "pagesim error 503"), Failure(503, "pagesim error 503"), kAccepted}, 200, 1},
      {"not a request", {}, {}, {"<html/>", "not XML"},
       {Failure(300, "Not a wctp-SubmitRequest"), Failure(300, "Not a wctp-SubmitRequest")}, 200,
       0},
      {"HTTP error", {}, http500, {Submit("1")}, {"pagesim: HTTP 500\n"}, 500, 0},
  };
  for (const Case& c : cases) {
    std::vector<AcceptedPage> pages;
    // A new company for each case, since its page count carries over between requests.
    WctpCompany company(c.company, c.wctp, [&](const AcceptedPage& p) { pages.push_back(p); });
    for (size_t i = 0; i < c.requests.size(); ++i) {
      WctpAnswer a = company.Answer(c.requests[i], 1, 0);
      EXPECT_EQ(a.httpStatus, c.httpStatus) << c.label;
      EXPECT_EQ(a.body, c.answers[i]) << c.label << " " << i;
      EXPECT_FALSE(a.silent);
    }
    EXPECT_EQ(pages.size(), c.recorded) << c.label;
  }
}

// One accepted page is followed field by field into the sink; silence and garbage then run with a
// null sink, which they never reach.
TEST(WctpCompanyTest, RecordsThePageAndCanBeSilentOrTalkNonsense) {
  std::vector<AcceptedPage> pages;
  WctpCompany company({}, {}, [&](const AcceptedPage& p) { pages.push_back(p); });
  (void)company.Answer(Submit("5550001"), 3, 42);
  // ASSERT ends the test here on a mismatch, as the lines below index pages[0].
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].pin, "5550001");
  EXPECT_EQ(pages[0].text, "Ann: db1 <down>");
  EXPECT_EQ(pages[0].senderId, "hub");
  EXPECT_EQ(pages[0].messageId, "id-5550001");
  EXPECT_EQ(pages[0].call, 3u);
  EXPECT_EQ(pages[0].at, 42u);

  CompanyOptions silent;
  silent.silent = true;
  EXPECT_TRUE(WctpCompany(silent, {}, nullptr).Answer(Submit("1"), 1, 0).silent);
  CompanyOptions garbage;
  garbage.garbageSeed = 7;
  WctpCompany noisy(garbage, {}, nullptr);
  WctpAnswer a = noisy.Answer(Submit("1"), 1, 0);
  EXPECT_EQ(a.httpStatus, 200);
  EXPECT_FALSE(a.body.empty());
  // With a fixed seed the noise is the same on each run, so this check cannot fail by chance.
  EXPECT_EQ(a.body.find("wctp-"), std::string::npos);
}

}  // namespace
}  // namespace pagesim

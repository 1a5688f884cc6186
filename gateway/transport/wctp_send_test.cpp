// A page to a WCTP service, end to end within the gateway's transport: the
// text made as for TAP, the request the carrier gets, the retries of a
// transient failure with one messageID, a refusal in the carrier's words,
// the trace of the scan, and the status each outcome gets.
#include "gateway/transport/wctp_send.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/messages.h"
#include "gateway/testing/tap_test_support.h"
#include "gateway/testing/wctp_carrier.h"
#include "gateway/transport/modem_trace.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_send.h"

namespace gateway {
namespace {

using testing::CarrierReply;
using testing::WctpConfirmationOf;

std::string Failure(int code, const std::string& text) {
  return WctpConfirmationOf("<wctp-Failure errorCode=\"" + std::to_string(code) +
                            "\" errorText=\"" + text + "\"/>");
}

// The value of an attribute in a request ("" when it is not there).
std::string Attribute(const std::string& xml, const std::string& name) {
  size_t at = xml.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  at += name.size() + 3;
  return xml.substr(at, xml.find('"', at) - at);
}

class WctpSendTest : public testing::TapTest {
 protected:
  WctpSendTest() {
    service_.settings.domain = "sky.wctp";
    service_.settings.protocol = kProtocolWctp;
    service_.settings.phone = carrier_.Url("http");
    service_.settings.allowPlainHttp = true;
    service_.settings.password = "s3cret";
    service_.settings.senderId = "Hub";
    page_.identity = "sky.box\n1234\n2026-12-22 10:00:00\n0\n5550001@sky.wctp";
    carrier_.Answer({200, testing::WctpAccepted()});
    EXPECT_EQ(PagePrepare(tap_, service_), 0);
  }
  // The scan's connection ends before the carrier does.
  ~WctpSendTest() override { PageRelease(tap_, service_); }

  size_t Logged(uint16_t message, std::string* arg = nullptr) {
    size_t n = 0;
    for (const auto& m : logged()) {
      if (m.message != message) continue;
      ++n;
      if (arg != nullptr) *arg = m.arg;
    }
    return n;
  }

  testing::WctpCarrier carrier_;
};

TEST_F(WctpSendTest, ADeliveredPageIsOneRequestOverTheScansConnectionAndIsTraced) {
  tap_.modemTrace = 1;
  page_.returnReceipt = "1";
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  page_.pin = "5550002";
  page_.returnReceipt = "";
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);

  std::vector<std::string> requests = carrier_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(Attribute(requests[0], "recipientID"), "5550001");
  EXPECT_EQ(Attribute(requests[1], "recipientID"), "5550002");
  EXPECT_EQ(Attribute(requests[0], "senderID"), "Hub");
  EXPECT_EQ(Attribute(requests[0], "securityCode"), "s3cret");
  EXPECT_EQ(Attribute(requests[0], "allowResponse"), "false");
  EXPECT_EQ(Attribute(requests[0], "messageID").size(), 32u);
  EXPECT_NE(requests[0].find("<wctp-Alphanumeric>Ann Lee: Call home</wctp-Alphanumeric>"),
            std::string::npos)
      << requests[0];
  EXPECT_EQ(carrier_.connections(), 1u);
  ASSERT_EQ(mails_.size(), 1u);
  EXPECT_EQ(mails_[0].subject, "Message Transmitted Successfully for 5550001");
  EXPECT_EQ(mails_[0].body, "Ann Lee: Call home");

  std::string trace = ModemTraceContents(modem_.trace);
  EXPECT_NE(trace.find("WctpPost: " + carrier_.Url("http")), std::string::npos) << trace;
  EXPECT_NE(trace.find("securityCode=\"******\""), std::string::npos) << trace;
  EXPECT_EQ(trace.find("s3cret"), std::string::npos) << trace;
  EXPECT_NE(trace.find("WctpReply: HTTP 200; successCode 200 Accepted"), std::string::npos);
  EXPECT_EQ(modemLogs_, 0);
  PageRelease(tap_, service_);
  EXPECT_EQ(modemLogs_, 1);  // the scan's trace goes into the page log
  EXPECT_FALSE(ModemTraceOn(modem_.trace));
  EXPECT_TRUE(logged().empty());
}

TEST_F(WctpSendTest, ATransientFailureIsTriedSixTimesWithOneMessageId) {
  carrier_.Answer({200, Failure(503, "Busy")});
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgCouldNotSend);
  std::vector<std::string> requests = carrier_.requests();
  ASSERT_EQ(requests.size(), 6u);
  for (const std::string& r : requests) {
    EXPECT_EQ(Attribute(r, "messageID"), Attribute(requests[0], "messageID"));
  }
  std::string arg;
  EXPECT_EQ(Logged(kMsgWctpNotDelivered, &arg), 1u);
  EXPECT_EQ(arg, "sky.wctp 5550001: errorCode 503 Busy");
  EXPECT_EQ(page_.reasonArgument, "");

  // Two failures, then accepted: delivered on the third attempt.
  carrier_.Queue({500, ""});
  carrier_.Queue({200, "no XML"});
  carrier_.Answer({200, testing::WctpAccepted()});
  EXPECT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(carrier_.requests().size(), 9u);
  // The same page, tried again later, keeps its messageID; another page of
  // the mail file has one of its own.
  EXPECT_EQ(Attribute(carrier_.requests()[8], "messageID"), Attribute(requests[0], "messageID"));
  page_.identity = "sky.box\n1234\n2026-12-22 10:00:00\n1\n5550002@sky.wctp";
  EXPECT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_NE(Attribute(carrier_.requests()[9], "messageID"), Attribute(requests[0], "messageID"));
}

TEST_F(WctpSendTest, ARefusalIsFinalAndCarriesTheCarriersWords) {
  carrier_.Answer({200, Failure(403, "Invalid recipientID")});
  page_.returnReceipt = "1";
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgRejectedByCarrier);
  EXPECT_EQ(carrier_.requests().size(), 1u);
  EXPECT_EQ(page_.reasonArgument, "403 Invalid recipientID");
  EXPECT_TRUE(mails_.empty());
  std::string arg;
  EXPECT_EQ(Logged(kMsgWctpNotDelivered, &arg), 1u);
  EXPECT_EQ(arg, "sky.wctp 5550001: errorCode 403 Invalid recipientID");
  // The next page starts without the last one's words.
  carrier_.Answer({200, testing::WctpAccepted()});
  EXPECT_EQ(PageSend(tap_, service_, page_), 0);
  EXPECT_EQ(page_.reasonArgument, "");
}

TEST_F(WctpSendTest, PagesTheTextRulesRefuseMakeNoRequest) {
  page_.pagerType = kPagerTypeNumeric;
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgNumericOnly);
  page_.pagerType = 1;
  page_.messageContents = kContentBody;  // a mail without a body
  EXPECT_EQ(PageSend(tap_, service_, page_), kMsgZeroLength);
  EXPECT_TRUE(carrier_.requests().empty());
  EXPECT_TRUE(line_.writes().empty());  // nor does any page touch the modem
}

TEST_F(WctpSendTest, TheTextIsMadeAsForTap) {
  page_.subject = "Line\r\n\x03Two \xC3\xA9t\xE9 and a long tail that the length cuts off";
  page_.messageContents = kContentSubject;
  page_.maxMessageLength = 20;
  ASSERT_EQ(PageSend(tap_, service_, page_), 0);
  // Cut to the length, then CR LF and ETX made blanks, "é" spelled "e", the
  // byte that is no UTF-8 "?".
  EXPECT_NE(carrier_.requests()[0].find("<wctp-Alphanumeric>Line  Two et? and</wctp-Alphanumeric>"),
            std::string::npos)
      << carrier_.requests()[0];
}

TEST(WctpStatusTest, EachOutcomeHasTheStatusOfItsKind) {
  struct Case {
    WctpOutcome outcome;
    WctpTrouble trouble;
    uint16_t status;
  } cases[] = {
      {WctpOutcome::kDelivered, WctpTrouble::kNone, 0},
      {WctpOutcome::kRefused, WctpTrouble::kNone, kMsgRejectedByCarrier},
      {WctpOutcome::kTransient, WctpTrouble::kNoConnection, kMsgNoConnect},
      {WctpOutcome::kTransient, WctpTrouble::kNoReply, kMsgCouldNotSend},
      {WctpOutcome::kTransient, WctpTrouble::kCarrierBusy, kMsgCouldNotSend},
      {WctpOutcome::kTransient, WctpTrouble::kBadReply, kMsgNotTheResponse},
  };
  for (const Case& c : cases) {
    WctpVerdict v;
    v.outcome = c.outcome;
    v.trouble = c.trouble;
    EXPECT_EQ(WctpStatus(v), c.status) << static_cast<int>(c.trouble);
  }
}

}  // namespace
}  // namespace gateway

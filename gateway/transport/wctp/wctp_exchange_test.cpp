// Whole exchanges with a carrier of the test's own on the loopback address
// (cpp-httplib, over HTTP and over HTTPS with a CA made for the test): a
// table of replies and what each means for the page, the kept connection,
// the certificate checks and the URLs a service may name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "gateway/testing/wctp_carrier.h"
#include "gateway/transport/wctp/wctp_outcome.h"
#include "gateway/transport/wctp/wctp_pass.h"
#include "gateway/transport/wctp/wctp_reply.h"
#include "gateway/transport/wctp/wctp_session.h"
#include "os/test_support.h"

namespace gateway {
namespace {

using Reply = testing::CarrierReply;
using Carrier = testing::WctpCarrier;

std::string Confirmation(const std::string& inner) { return testing::WctpConfirmationOf(inner); }

const std::string kAccepted = testing::WctpAccepted();

// Builds a small document whose entities nest ten deep: a0 is the two letters ha and each later
// one is ten references to the one before, so a10 would expand to 10^10 copies, or 20 billion
// bytes. Unexpanded it stays under 1 KiB, so the reply size limit cannot catch it first and the
// refusal has to come from the entity declarations.
std::string BillionLaughs() {
  std::string dtd = "<!ENTITY a0 \"ha\">";
  for (int i = 1; i <= 10; ++i) {
    std::string e = "<!ENTITY a" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) e += "&a" + std::to_string(i - 1) + ";";
    dtd += e + "\">";
  }
  return "<?xml version=\"1.0\"?><!DOCTYPE wctp-Operation [" + dtd +
         "]><wctp-Operation><wctp-Confirmation><wctp-Success successCode=\"200\">&a10;"
         "</wctp-Success></wctp-Confirmation></wctp-Operation>";
}

// Posts once through a session created for this call and dropped at its end. Creation is checked
// with EXPECT because ASSERT cannot be used in a function that returns a value; if it fails, the
// test is already marked as failed and the caller goes on with a default HttpExchange.
HttpExchange PostTo(const std::string& url, uint32_t replyMs = 3000, std::string caFile = "",
                    bool plain = true) {
  WctpEndpoint endpoint;
  endpoint.url = url;
  endpoint.allowPlainHttp = plain;
  endpoint.caFile = std::move(caFile);
  endpoint.connectMs = 3000;
  endpoint.replyMs = replyMs;
  std::string error;
  std::unique_ptr<WctpSession> session = WctpSession::Create(endpoint, &error);
  EXPECT_TRUE(session) << error;
  return session ? session->Post("<request/>") : HttpExchange{};
}

// Sends each row through a real exchange and the classifier, and compares outcome, code and detail
// exactly. The code is -1 where no number could be taken from a reply. Some rows spoil a valid
// success in one respect: kAccepted under HTTP 500 must still be transient, and kAccepted padded
// with kWctpReplyMax spaces is over the limit by its own length.
TEST(WctpExchange, EachReplyMeansWhatItSays) {
  struct Case {
    const char* label;
    Reply reply;
    uint32_t replyMs;
    WctpOutcome outcome;
    int code;
    const char* detail;
  } cases[] = {
      {"success", {200, kAccepted}, 3000, WctpOutcome::kDelivered, 200, "successCode 200 Accepted"},
      {"success, text inside",
       {200, Confirmation("<wctp-Success successCode=\"201\"> Queued </wctp-Success>")}, 3000,
       WctpOutcome::kDelivered, 201, "successCode 201 Queued"},
      {"bad sender",
       {200, Confirmation("<wctp-Failure errorCode=\"401\" errorText=\"Invalid senderID\"/>")},
       3000, WctpOutcome::kRefused, 401, "errorCode 401 Invalid senderID"},
      {"bad security code",
       {200, Confirmation("<wctp-Failure errorCode=\"402\" errorText=\"Invalid securityCode\"/>")},
       3000, WctpOutcome::kRefused, 402, "errorCode 402 Invalid securityCode"},
      {"bad recipient",
       {200, Confirmation("<wctp-Failure errorCode=\"403\" errorText=\"Invalid recipientID\"/>")},
       3000, WctpOutcome::kRefused, 403, "errorCode 403 Invalid recipientID"},
      {"carrier busy",
       {200, Confirmation("<wctp-Failure errorCode=\"503\" errorText=\"Try later\"/>")}, 3000,
       WctpOutcome::kTransient, 503, "errorCode 503 Try later"},
      {"failure without a code",
       {200, Confirmation("<wctp-Failure errorText=\"No\"/>")}, 3000, WctpOutcome::kTransient, -1,
       "not WCTP: errorCode missing or not a number"},
      {"success code outside 2xx",
       {200, Confirmation("<wctp-Success successCode=\"300\"/>")}, 3000, WctpOutcome::kTransient,
       300, "successCode 300"},
      {"HTTP 500 with a success inside", {500, kAccepted}, 3000, WctpOutcome::kTransient, -1,
       "HTTP status 500"},
      {"HTTP 302, not followed", {302, ""}, 3000, WctpOutcome::kTransient, -1, "HTTP status 302"},
      {"not XML", {200, "OK, page sent"}, 3000, WctpOutcome::kTransient, -1,
       "not WCTP: a reply that is not XML"},
      {"XML that is not WCTP", {200, "<html><body>Sorry</body></html>"}, 3000,
       WctpOutcome::kTransient, -1, "not WCTP: a reply without wctp-Operation"},
      {"empty reply", {200, ""}, 3000, WctpOutcome::kTransient, -1, "not WCTP: an empty reply"},
      {"XML bomb", {200, BillionLaughs()}, 3000, WctpOutcome::kTransient, -1,
       "not WCTP: a reply that declares entities"},
      {"external entity",
       {200, "<?xml version=\"1.0\"?><!DOCTYPE wctp-Operation [<!ENTITY x SYSTEM "
             "\"file:///etc/passwd\">]><wctp-Operation><wctp-Confirmation><wctp-Failure "
             "errorCode=\"403\">&x;</wctp-Failure></wctp-Confirmation></wctp-Operation>"},
       3000, WctpOutcome::kTransient, -1, "not WCTP: a reply that declares entities"},
      {"oversized", {200, kAccepted + std::string(kWctpReplyMax, ' ')}, 3000,
       WctpOutcome::kTransient, -1, "reply refused: a reply larger than 64 KiB"},
      {"no reply in time", {200, kAccepted, 4000}, 500, WctpOutcome::kTransient, -1,
       "timed out: no reply within 500 ms"},
  };
  // One carrier serves all rows, so Answer has to replace the reply before each request is sent.
  Carrier carrier;
  for (const Case& c : cases) {
    carrier.Answer(c.reply);
    auto started = std::chrono::steady_clock::now();
    WctpVerdict v = ClassifyWctpExchange(PostTo(carrier.Url("http"), c.replyMs));
    EXPECT_EQ(v.outcome, c.outcome) << c.label << ": " << v.detail;
    EXPECT_EQ(v.carrierCode, c.code) << c.label;
    EXPECT_EQ(v.detail, c.detail) << c.label;
    // The last row sets 4000 ms in its reply against a client limit of 500 ms, so ending within
    // 2500 ms shows that the client gave up at its own limit. The same bound applies to the entity
    // bomb, which must not cost time either.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500))
        << c.label;
  }
}

TEST(WctpExchange, TheCarriersTextIsOneLineOfBoundedLength) {
  Carrier carrier;
  // The line feed is written as &#10; because an XML parser turns a literal one in an attribute
  // into a space by itself, while the character reference arrives as a real line feed that the
  // reply code has to replace.
  carrier.Answer({200, Confirmation("<wctp-Failure errorCode=\"404\" errorText=\" Unknown&#10;"
                                    "pager\t\xc3\xa9" + std::string(200, 'x') + "\"/>")});
  WctpVerdict v = ClassifyWctpExchange(PostTo(carrier.Url("http")));
  EXPECT_EQ(v.outcome, WctpOutcome::kRefused);
  // The leading space is gone and the line feed and the tab have each become one space. Calling
  // rfind with position 0 tests for a prefix, here and in the tests below.
  EXPECT_EQ(v.carrierText.rfind("Unknown pager \xc3\xa9xxx", 0), 0u) << v.carrierText;
  EXPECT_EQ(v.carrierText.size(), kWctpTextMax);
  // The two-byte character starts at the last byte that fits, so a plain cut at kWctpTextMax would
  // keep half of it and leave invalid UTF-8. The whole character must go, which leaves a text one
  // byte short of the limit.
  std::string cut = Confirmation("<wctp-Failure errorCode=\"404\" errorText=\"" +
                                 std::string(kWctpTextMax - 1, 'x') + "\xc3\xa9\"/>");
  EXPECT_EQ(ParseWctpReply(cut).text, std::string(kWctpTextMax - 1, 'x'));
}

TEST(WctpExchange, NoCarrierListeningIsTransient) {
  std::string url;
  {
    // The carrier lives only in this block, which yields a loopback URL where nothing listens any
    // more by the time of the post.
    Carrier gone;
    url = gone.Url("http");
  }
  WctpVerdict v = ClassifyWctpExchange(PostTo(url));
  EXPECT_EQ(v.outcome, WctpOutcome::kTransient);
  // Only the prefix is compared, since the rest is the error text of the failed connection.
  EXPECT_EQ(v.detail.rfind("no connection: ", 0), 0u) << v.detail;
}

TEST(WctpExchange, ThePagesOfASessionShareOneConnection) {
  Carrier carrier;
  carrier.Answer({200, kAccepted});
  WctpEndpoint endpoint;
  endpoint.url = carrier.Url("http");
  endpoint.allowPlainHttp = true;
  std::string error;
  std::unique_ptr<WctpSession> session = WctpSession::Create(endpoint, &error);
  ASSERT_TRUE(session) << error;
  for (int i = 0; i < 3; ++i) {
    HttpExchange x = session->Post("<request/>");
    EXPECT_EQ(ClassifyWctpExchange(x).outcome, WctpOutcome::kDelivered);
    // Only the first post may open a connection. The client's view is checked here and the
    // carrier's own count after the loop, so a silent reconnect would show up in either.
    EXPECT_EQ(x.newConnection, i == 0) << i;
  }
  EXPECT_EQ(carrier.connections(), 1u);
}

// Sends three pages through one WctpPass and collects what it hands to the trace sink. The masking
// has two halves: the pass tells the sink where the security code stands in a text, and the
// verdict must come back with the code already masked.
TEST(WctpExchange, APassTracesEachExchangeWithTheSecurityCodeMasked) {
  Carrier carrier;
  carrier.Answer({200, kAccepted});
  std::string trace;
  WctpTraceSink sink{
      [&](std::string_view heading) { trace += "[" + std::string(heading) + "]"; },
      [&](std::string_view text, size_t offset, size_t length) {
        std::string shown(text);
        // The sink receives the unmasked text with the span to hide, so covering it is the sink's
        // job. Sesame becomes six asterisks; a length of 0 would leave the text as it is.
        shown.replace(offset, length, length, '*');
        trace += shown;
      }};
  WctpEndpoint endpoint;
  endpoint.url = carrier.Url("http");
  endpoint.allowPlainHttp = true;
  WctpPass pass(endpoint, sink);
  WctpSubmit page{"hub", "Sesame", "id1", "5550001", "first", "2026-01-05T10:00:00"};
  EXPECT_EQ(pass.Send(page).outcome, WctpOutcome::kDelivered);
  page.text = "second";
  EXPECT_EQ(pass.Send(page).outcome, WctpOutcome::kDelivered);
  // Both pages went over the connection that the pass kept open between the two calls of Send.
  EXPECT_EQ(carrier.connections(), 1u);
  EXPECT_EQ(trace.find("Sesame"), std::string::npos) << trace;
  EXPECT_NE(trace.find("securityCode=\"******\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("[WctpPost: " + endpoint.url + "]"), std::string::npos) << trace;
  // The heading mentions a new connection for the first page only. The second page's heading goes
  // without it and is followed directly by the carrier's reply, unchanged.
  EXPECT_NE(trace.find("[WctpReply: HTTP 200 on a new connection; successCode 200 Accepted]"),
            std::string::npos)
      << trace;
  EXPECT_NE(trace.find("[WctpReply: HTTP 200; successCode 200 Accepted]" + kAccepted),
            std::string::npos)
      << trace;
  // A carrier that quotes the code back gets it masked too.
  carrier.Answer({200, Confirmation("<wctp-Failure errorCode=\"402\" errorText=\"Sesame is "
                                    "not the code\"/>")});
  WctpVerdict refused = pass.Send(page);
  EXPECT_EQ(refused.carrierText, "****** is not the code");
  EXPECT_EQ(refused.detail, "errorCode 402 ****** is not the code");
  EXPECT_EQ(trace.find("Sesame"), std::string::npos) << trace;
}

// Holds the certificates that the TLS tests share. They are generated once for the whole suite, by
// a script that needs bash, into a scratch directory; File is valid only between SetUpTestSuite
// and TearDownTestSuite, because it dereferences scratch_.
class WctpTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new os::TempDir("wctp-test");
    std::string command = "bash " KIVRA_SOURCE_DIR "/tools/pagesim/make_test_ca.sh " +
                          scratch_->path();
    // A nonzero status from the script stops the setup here, before a test fails less clearly on
    // missing certificate files.
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static std::string File(const char* name) { return scratch_->path() + "/" + name; }
  static os::TempDir* scratch_;
};
os::TempDir* WctpTls::scratch_ = nullptr;

TEST_F(WctpTls, TheCarriersCertificateIsVerified) {
  Carrier good(File("server.pem"), File("server.key"));
  good.Answer({200, kAccepted});
  EXPECT_EQ(ClassifyWctpExchange(PostTo(good.Url("https", "localhost"), 3000, File("ca.pem"),
                                        false))
                .outcome,
            WctpOutcome::kDelivered);

  // Not trusted: the system's store does not know the test's CA.
  HttpExchange unknown = PostTo(good.Url("https", "localhost"), 3000, "", false);
  EXPECT_EQ(unknown.result, HttpExchange::Result::kTlsFailed) << unknown.error;

  // Trusted, but made out to another name.
  Carrier other(File("other.pem"), File("other.key"));
  // The reply would count as delivered, and the CA file is the one that worked above, so only the
  // name in the certificate can make this exchange fail.
  other.Answer({200, kAccepted});
  HttpExchange named = PostTo(other.Url("https", "localhost"), 3000, File("ca.pem"), false);
  EXPECT_EQ(named.result, HttpExchange::Result::kTlsFailed) << named.error;
  WctpVerdict v = ClassifyWctpExchange(named);
  // A refused certificate does not refuse the page: the verdict stays transient, so the page is
  // worth another attempt.
  EXPECT_EQ(v.outcome, WctpOutcome::kTransient);
  EXPECT_EQ(v.detail.rfind("TLS refused: ", 0), 0u) << v.detail;
}

TEST_F(WctpTls, PlainHttpOnlyWhenAllowed) {
  Carrier plain;
  plain.Answer({200, kAccepted});
  // PostTo fails the test when no session is created, so the refusal is expected from Post. The
  // carrier's count of 0 then shows that it came before any connection was opened, and so before
  // anything was sent in the clear.
  HttpExchange refused = PostTo(plain.Url("http"), 3000, "", false);
  EXPECT_NE(refused.result, HttpExchange::Result::kAnswered);
  EXPECT_EQ(plain.connections(), 0u);
}

// Compares the exact problem text for each URL. The same http URL appears with both values of
// plainAllowed, so that only the flag can explain the difference, while ftp is turned down even
// with the flag set. In the IPv6 row the colons within the brackets must not be taken for the
// start of the port.
TEST(WctpUrl, WhatAServiceMayName) {
  struct Case {
    const char* url;
    bool plainAllowed;
    const char* problem;
  } cases[] = {
      {"https://wctp.example.com/wctp", false, ""},
      {"https://wctp.example.com:8443/api/wctp?x=1", false, ""},
      {"https://[::1]:8443/wctp", false, ""},
      {"http://wctp.example.com/wctp", true, ""},
      {"http://wctp.example.com/wctp", false,
       "http:// sends the security code in the clear; it needs PagerAllowPlainHTTP=1"},
      {"ftp://wctp.example.com/wctp", true, "not a URL of the form https://HOST[:PORT]/PATH"},
      {"wctp.example.com/wctp", false, "not a URL of the form https://HOST[:PORT]/PATH"},
      {"5551234", false, "not a URL of the form https://HOST[:PORT]/PATH"},
      {"", false, "not a URL of the form https://HOST[:PORT]/PATH"},
      {"https://user:pw@wctp.example.com/", false,
       "a URL with a user name or password (the security code is PagerTAPPassword)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WctpCheckUrl(c.url, c.plainAllowed), c.problem) << c.url;
  }
}

}  // namespace
}  // namespace gateway

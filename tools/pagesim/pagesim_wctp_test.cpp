// pagesim --wctp as a program: WCTP over HTTPS with a certificate made for
// the test, the pages it records per connection, a refused PIN, and a stop
// that does not wait for a request it holds unanswered.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tools/pagesim/pagesim_process.h"

namespace pagesim_test {
namespace {

// The PIN goes in three times, as recipientID, after "m" as messageID and at the end of the text,
// so a test can foretell the record: 5550001 gives m5550001 and "hello 5550001". It is not
// escaped, so it must hold no XML markup characters.
std::string Submit(const std::string& pin) {
  return "<?xml version=\"1.0\"?><wctp-Operation wctpVersion=\"wctp-dtd-v1r3\">"
         "<wctp-SubmitRequest><wctp-SubmitHeader>"
         "<wctp-Originator senderID=\"hub\"/>"
         "<wctp-MessageControl messageID=\"m" +
         pin +
         "\" allowResponse=\"false\"/>"
         "<wctp-Recipient recipientID=\"" +
         pin +
         "\"/></wctp-SubmitHeader>"
         "<wctp-Payload><wctp-Alphanumeric>hello " +
         pin +
         "</wctp-Alphanumeric>"
         "</wctp-Payload></wctp-SubmitRequest></wctp-Operation>";
}

class Client {
 public:
  Client(int port, const std::string& caFile) : client_("localhost", port) {
    client_.set_ca_cert_path(caFile.c_str());
    client_.enable_server_certificate_verification(true);
    // Without keep-alive each Post would open its own connection, and 5550001 and 5550002 would
    // not share one call number.
    client_.set_keep_alive(true);
  }
  // The reply's body, "" when none came.
  std::string Post(const std::string& pin, int* status = nullptr) {
    httplib::Result r = client_.Post("/wctp", Submit(pin), "text/xml");
    // Status 0 stands for no HTTP reply at all, such as a failed connection or TLS check.
    if (status != nullptr) *status = r ? r->status : 0;
    return r ? r->body : "";
  }

 private:
  httplib::SSLClient client_;
};

TEST(PagesimWctpTest, PagesOverHttpsAreRecordedPerConnection) {
  ScratchDir dir;
  std::string script = std::string(KIVRA_SOURCE_DIR) + "/tools/pagesim/make_test_ca.sh";
  ASSERT_EQ(std::system(("bash " + script + " " + dir.path()).c_str()), 0);
  std::string pages = dir.path() + "/pages.jsonl";
  PagesimProcess sim({"--wctp", "127.0.0.1:0", "--tls-cert", dir.path() + "/server.pem",
                      "--tls-key", dir.path() + "/server.key", "--pages", pages, "--reject-pin",
                      "5550666"});
  ASSERT_TRUE(sim.ready());
  {
    Client first(sim.port(), dir.path() + "/ca.pem");
    int status = 0;
    EXPECT_NE(first.Post("5550001", &status).find("<wctp-Success successCode=\"200\""),
              std::string::npos);
    EXPECT_EQ(status, 200);
    // The refusal must leave the connection usable, since the next Post goes over it.
    EXPECT_NE(first.Post("5550666").find(
                  "<wctp-Failure errorCode=\"403\" errorText=\"Invalid recipientID\"/>"),
              std::string::npos);
    EXPECT_NE(first.Post("5550002").find("wctp-Success"), std::string::npos);
  }
  {
    // The first Client is destroyed by now and its connection closed, so this one is recorded as
    // call 2.
    Client second(sim.port(), dir.path() + "/ca.pem");
    EXPECT_NE(second.Post("5550003").find("wctp-Success"), std::string::npos);
  }
  // The pages are read only after the process has ended, when nothing more can be written to them.
  EXPECT_EQ(sim.Stop(), 0);
  std::string recorded = ReadFile(pages);
  for (const char* line : {"\"pin\":\"5550001\",\"text\":\"hello 5550001\"",
                           "\"call\":1,\"senderID\":\"hub\","
                           "\"messageID\":\"m5550002\"}",
                           "\"pin\":\"5550003\",\"text\":\"hello 5550003\""}) {
    EXPECT_NE(recorded.find(line), std::string::npos) << line << "\n" << recorded;
  }
  EXPECT_NE(recorded.find("\"call\":2,\"senderID\":\"hub\",\"messageID\":\"m5550003\"}"),
            std::string::npos)
      << recorded;
  // Submit puts the PIN in every field that varies, so one search covers them all.
  EXPECT_EQ(recorded.find("5550666"), std::string::npos) << recorded;
}

TEST(PagesimWctpTest, StopsAtOnceWhileHoldingARequestUnanswered) {
  PagesimProcess sim({"--wctp", "127.0.0.1:0", "--silent"});
  ASSERT_TRUE(sim.ready());
  httplib::Client client("127.0.0.1", sim.port());
  client.set_read_timeout(1, 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Post("/wctp", Submit("1"), "text/xml"));
  // A refused connection would fail at once; about a second of waiting shows that the request was
  // held. The 100 ms of slack allow for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
  EXPECT_EQ(sim.Stop(), 0);
  // The clock started before the request, so its one-second timeout leaves Stop about four
  // seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(PagesimWctpTest, ACertificateThatDoesNotLoadIsRefusedAtStart) {
  ScratchDir dir;
  PagesimRun run = RunPagesim({"--wctp", "127.0.0.1:0", "--tls-cert", dir.path() + "/none.pem",
                               "--tls-key", dir.path() + "/none.key"});
  EXPECT_EQ(run.status, 1);
  // rfind from position 0 matches only at the start, which leaves the reason after the path open.
  EXPECT_EQ(run.err.rfind("pagesim: cannot load the certificate " + dir.path() + "/none.pem", 0),
            0u)
      << run.err;
}

}  // namespace
}  // namespace pagesim_test

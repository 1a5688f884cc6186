/*
 * Sets up a TAP call that needs no modem or paging company: the constructor fills in script,
 * service and page, and the Company methods register answers on the fake line. A test registers
 * the answers it needs before it starts the call, then checks the recorded writes, mails and log
 * count.
 */
#include "gateway/testing/tap_test_support.h"

#include <unistd.h>

#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_protocol.h"

namespace gateway::testing {

TapTest::TapTest() {
  tap_.reporter.logModemTrace = [this] {
    ++modemLogs_;
    return uint16_t{0};
  };
  tap_.reporter.notify = [this](std::string_view recipient, std::string_view sender,
                                std::string_view subject, std::string_view body) {
    mails_.push_back(SentMail{std::string(recipient), std::string(sender), std::string(subject),
                              std::string(body)});
    return HostStatus{0};
  };
  char cwd[4096];
  // Kept for the destructor; when getcwd fails it stays empty and the destructor changes nothing.
  if (::getcwd(cwd, sizeof cwd) != nullptr) oldCwd_ = cwd;
  // "PGWTAP.INI" is read from the current directory.
  EXPECT_EQ(::chdir(dir_.c_str()), 0);
  tap_.traceFile = TracePath().string();
  script_.autoToneDial = "ATDT";
  service_.settings.port = "COM1";
  service_.settings.baud = 9600;
  service_.settings.dataBits = 8;
  service_.settings.stopBits = 1;
  service_.settings.phone = "5551234";
  service_.settings.password = "PW42";
  service_.settings.protocol = kProtocolTap;
  service_.settings.maxBlockSize = 256;
  service_.settings.maxBlocksPerCall = 10;
  service_.settings.maxPinsPerCall = 10;
  service_.settings.maxMessageLength = 80;
  service_.modemScript = &script_;
  page_.pin = "5550001";
  page_.originator = "CN=Ann Lee/O=Org";
  page_.subject = "Call home";
  page_.maxMessageLength = 80;
  page_.messageContents = kContentSender | kContentSubject;
}

TapTest::~TapTest() {
  // The body runs before the members are destroyed, so tap_ and service_ are still valid for the
  // release.
  PageRelease(tap_, service_);
  if (!oldCwd_.empty()) (void)::chdir(oldCwd_.c_str());
}

void TapTest::CompanyAnswersDial() {
  // The key is autoToneDial, the phone number and a carriage return joined, so a test that changes
  // either setting must script its own answer.
  line_.ReplyTo("ATDT5551234\r", "CONNECT 9600\r\n");
  line_.ReplyTo("\r", "ID=");
}

// The key ends in the password the constructor sets, PW42.
void TapTest::CompanyAnswersLogin(const std::string& answer) { line_.ReplyTo("PG1PW42\r", answer); }

void TapTest::CompanyAnswersCall() {
  CompanyAnswersDial();
  CompanyAnswersLogin("110 1.8\r\x06\r\x1b[p\r");
}

// Keyed on ETX, which spares the tests the block's text and checksum.
void TapTest::CompanyAnswersBlock(const std::string& answer) { line_.ReplyTo("\x03", answer); }

void TapTest::CompanyAnswersLogout() { line_.ReplyTo("\x04", "115 Goodbye\r\x1b\x04\r"); }

std::vector<std::string> TapTest::BlocksSent() const {
  std::vector<std::string> blocks;
  for (const std::string& w : line_.writes()) {
    // A block sent again after a refusal is a write of its own and appears twice.
    if (!w.empty() && w[0] == kStx) blocks.push_back(w);
  }
  return blocks;
}

size_t TapTest::WritesOf(const std::string& text) const {
  size_t n = 0;
  // Compares whole writes, so text inside a longer write does not count.
  for (const std::string& w : line_.writes()) n += w == text ? 1 : 0;
  return n;
}

}  // namespace gateway::testing

// Test support of the TAP layer: a service on the fake line "COM1" with a
// modem command file that only dials, a page ready to send, the paging
// company's answers scripted on the line, and the mails and modem logs the
// TAP layer reports.
#pragma once

#include <string>
#include <vector>

#include "gateway/page_message.h"
#include "gateway/pager_config.h"
#include "gateway/testing/transport_test_support.h"
#include "gateway/transport/tap_call.h"

namespace gateway::testing {

struct SentMail {
  std::string recipient;
  std::string sender;
  std::string subject;
  std::string body;
};

class TapTest : public TransportTest {
 protected:
  TapTest();
  ~TapTest() override;

  // The modem answers the dial with CONNECT, the company the first
  // carriage return with "ID=".
  void CompanyAnswersDial();
  // The company answers the login with these bytes.
  void CompanyAnswersLogin(const std::string& answer);
  // Both, the login answered as TAP 1.8 terminals do: a message sequence,
  // ACK and the go-ahead in one piece.
  void CompanyAnswersCall();
  // The company answers the next block with these bytes.
  void CompanyAnswersBlock(const std::string& answer);
  // The company answers the logout.
  void CompanyAnswersLogout();

  // Blocks written to the line (each starting with STX), in order.
  std::vector<std::string> BlocksSent() const;
  // How often the text was written as one write.
  size_t WritesOf(const std::string& text) const;

  ModemScript script_;
  PagerService service_;
  PageMessage page_;
  std::vector<SentMail> mails_;
  int modemLogs_ = 0;
  std::string oldCwd_;
  // Reports into modemLogs_ and mails_; calls traced into TracePath() once
  // tests set modemTrace.
  TapContext tap_{.modem = modem_};
};

}  // namespace gateway::testing

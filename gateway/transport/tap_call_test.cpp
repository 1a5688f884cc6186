#include "gateway/transport/tap_call.h"

#include <gtest/gtest.h>

#include <fstream>

#include "gateway/messages.h"
#include "gateway/testing/tap_test_support.h"
#include "gateway/transport/modem.h"

namespace gateway {
namespace {

class TapCallTest : public testing::TapTest {
 protected:
  size_t CarriageReturnsSent() const { return WritesOf("\r"); }
  bool Connected() const { return (service_.callFlags & kCallConnected) != 0; }
};

TEST_F(TapCallTest, IdPromptAfterTheThirdReturnIsAnsweredByTheLoginAtOnce) {
  tap_.modemTrace = 1;
  line_.ReplyTo("ATDT5551234\r", "CONNECT 9600\r\n");
  line_.ReplyTo("\r\r\r", "ID=");
  line_.ReplyTo("PG1PW42\r", "\x06\r\x1b[p\r");
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  EXPECT_TRUE(Connected());
  EXPECT_EQ(CarriageReturnsSent(), 3u);
  EXPECT_EQ(line_.writes().back(), "\x1bPG1PW42\r");
  // The password never shows in the trace.
  std::string trace = Trace();
  EXPECT_EQ(trace.find("PW42"), std::string::npos);
  EXPECT_NE(trace.find("PG1****"), std::string::npos);
}

TEST_F(TapCallTest, AckAndGoAheadInOneReadConnectAtOnce) {
  CompanyAnswersCall();
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  EXPECT_TRUE(Connected());
  EXPECT_LT(clock_.Millis() - line_.write_times().back(), 100u);
}

TEST_F(TapCallTest, GoAheadAfterTheAckIsAwaitedFiveSeconds) {
  CompanyAnswersDial();
  CompanyAnswersLogin("\x06\r");
  line_.ReplyTo("", "\x1b[p\r", 3000);
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  EXPECT_TRUE(Connected());
}

TEST_F(TapCallTest, AckWithoutGoAheadClosesTheCall) {
  CompanyAnswersDial();
  CompanyAnswersLogin("\x06\r");
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgCouldNotSend);
  EXPECT_FALSE(Connected());
  EXPECT_FALSE(line_.open());
}

TEST_F(TapCallTest, FiveLoginNaksAreAnsweredTheSixthIsPassedOver) {
  CompanyAnswersDial();
  for (int i = 0; i < 6; ++i) CompanyAnswersLogin("\x15");
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgNotTheResponse);
  EXPECT_EQ(WritesOf("\x1bPG1PW42\r"), 6u);
  size_t resends = 0;
  for (const auto& m : logged()) resends += m.message == kMsgResendLogin ? 1 : 0;
  EXPECT_EQ(resends, 5u);
  // The wait after the sixth NAK ran to the time limit of 15 seconds and
  // one read more.
  EXPECT_GE(clock_.Millis() - line_.write_times()[line_.write_times().size() - 1], 15000u);
  EXPECT_FALSE(line_.open());
}

TEST_F(TapCallTest, ByteLimitEndsTheWaitForTheLogin) {
  std::ofstream(dir_ / "PGWTAP.INI") << "ReplyBytes=10\nReplyTimeout=600\n";
  CompanyAnswersDial();
  CompanyAnswersLogin("noise noise noise noise\r");
  uint64_t start = clock_.Millis();
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgNotTheResponse);
  EXPECT_LT(clock_.Millis() - start, 60000u);
}

TEST_F(TapCallTest, NoIdPromptAfterSixReturns) {
  line_.ReplyTo("ATDT5551234\r", "CONNECT 9600\r\n");
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgNoConnect);
  EXPECT_EQ(CarriageReturnsSent(), 6u);
  EXPECT_EQ(WritesOf("\x1bPG1PW42\r"), 0u);
  EXPECT_FALSE(line_.open());
}

TEST_F(TapCallTest, PortThatCannotBeOpenedIsLogged) {
  service_.settings.port = "COM2";
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgPortError);
  ASSERT_FALSE(logged().empty());
  EXPECT_EQ(logged().back().message, kMsgPortOpenError);
  EXPECT_EQ(logged().back().arg, "COM2");
  EXPECT_EQ(logged().back().hostStatus, kMsgPortError);
}

TEST_F(TapCallTest, LogoutAnswers) {
  struct Case {
    const char* label;
    std::string answer;
    uint16_t status;
  };
  const Case cases[] = {
      {"ESC EOT", "\x1b\x04\r", 0},
      {"goodbye after a message sequence", "115 Goodbye\r\x1b\x04\r", 0},
      {"RS after a message sequence", "502 Error\r\x1e\r", kMsgLogoutViolation},
      {"thank you", "Thank you.\r", 0},
      {"no carrier", "NO CARRIER\r\n", 0},
      {"RS is a violation", "\x1e\r", kMsgLogoutViolation},
      {"three other answers", "???", 0},
  };
  for (const Case& c : cases) {
    CompanyAnswersCall();
    ASSERT_EQ(TapOpenCall(tap_, service_), 0) << c.label;
    line_.ReplyTo("\x04\r", c.answer);
    uint64_t start = clock_.Millis();
    EXPECT_EQ(TapLogout(tap_, service_), c.status) << c.label;
    if (c.answer != "???") {
      EXPECT_LT(clock_.Millis() - start, 2000u) << c.label;
    }
    EXPECT_EQ(line_.writes()[line_.writes().size() - 2], "\x04") << c.label;
    EXPECT_FALSE(Connected()) << c.label;
    EXPECT_FALSE(line_.open()) << c.label;
  }
}

TEST_F(TapCallTest, LogoutAnswerSplitBetweenReads) {
  CompanyAnswersCall();
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  line_.ReplyTo("\x04\r", "115 Goodbye\r\x1b");
  line_.ReplyTo("", "\x04\r", 200);
  uint64_t start = clock_.Millis();
  EXPECT_EQ(TapLogout(tap_, service_), 0);
  EXPECT_LT(clock_.Millis() - start, 2000u);
}

TEST_F(TapCallTest, ClosingACallWithTheTraceOnLogsTheTrace) {
  tap_.modemTrace = 1;
  CompanyAnswersCall();
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  TapCloseCall(tap_, service_);
  EXPECT_EQ(modemLogs_, 1);
  EXPECT_FALSE(std::filesystem::exists(TracePath()));
  tap_.modemTrace = 0;
  CompanyAnswersCall();
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  TapCloseCall(tap_, service_);
  EXPECT_EQ(modemLogs_, 1);
}

}  // namespace
}  // namespace gateway

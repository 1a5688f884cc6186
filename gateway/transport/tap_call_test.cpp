/*
 * Drives calls through TapOpenCall, TapLogout and TapCloseCall against a scripted line, and checks
 * the status, the text written, the connected flag, the log and the time spent. A script entry
 * pairs what the gateway sends with the reply to it, an optional delay in milliseconds and an
 * optional gap between characters. Times come from the fixture's clock, which lets the time limits
 * be tested from both sides. Tests that make several calls end each one before the next.
 */
#include "gateway/transport/tap_call.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "gateway/messages.h"
#include "gateway/testing/tap_test_support.h"
#include "gateway/transport/modem.h"
#include "os/soft_parity.h"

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
  // The prompt comes only after three returns in a row, so the waits after the first two must run
  // out without ending the call.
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
  // Nothing is sent between the ACK and the go-ahead, so this reply depends on time alone; 3000 ms
  // lies within kGoAheadSeconds.
  line_.ReplyTo("", "\x1b[p\r", 3000);
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  EXPECT_TRUE(Connected());
}

TEST_F(TapCallTest, IdPromptIsAwaitedTwoSecondsAfterEachReturn) {
  for (uint64_t delay : {1900u, 2100u}) {
    line_.ReplyTo("ATDT5551234\r", "CONNECT 9600\r\n");
    line_.ReplyTo("\r", "ID=", delay);
    CompanyAnswersLogin("\x06\r\x1b[p\r");
    const size_t before = CarriageReturnsSent();
    ASSERT_EQ(TapOpenCall(tap_, service_), 0) << delay;
    // At 1900 ms the prompt comes within the wait after the first return. At 2100 ms that wait of
    // 2 s has run out and a second return has gone out before the prompt arrives.
    EXPECT_EQ(CarriageReturnsSent() - before, delay < 2000 ? 1u : 2u) << delay;
    TapCloseCall(tap_, service_);
  }
}

// The go-ahead is awaited 5 s after the login's ACK, the logout's answer
// 15 s after the EOT (three reads), and not a read longer.
TEST_F(TapCallTest, GoAheadAndLogoutAnswersAreAwaitedTheirTimeAndNoLonger) {
  struct Case {
    const char* label;
    bool logout;
    uint64_t delay;
    uint16_t status;
  };
  // The logout waits kLogoutReads * kReadSeconds = 3 * 5 = 15 s. Running out of time is not a
  // failure there, so an RS that comes too late leaves the status at 0.
  const Case cases[] = {
      {"go-ahead within 5 s", false, 4900, 0},
      {"go-ahead after 5 s", false, 5500, kMsgCouldNotSend},
      {"RS within 15 s of the logout", true, 14500, kMsgLogoutViolation},
      {"RS after 15 s", true, 15500, 0},
  };
  for (const Case& c : cases) {
    CompanyAnswersDial();
    if (c.logout) {
      CompanyAnswersLogin("\x06\r\x1b[p\r");
      ASSERT_EQ(TapOpenCall(tap_, service_), 0) << c.label;
      line_.ReplyTo("\x04\r", "\x1e\r", c.delay);
      EXPECT_EQ(TapLogout(tap_, service_), c.status) << c.label;
    } else {
      CompanyAnswersLogin("\x06\r");
      line_.ReplyTo("", "\x1b[p\r", c.delay);
      EXPECT_EQ(TapOpenCall(tap_, service_), c.status) << c.label;
      TapCloseCall(tap_, service_);
    }
    EXPECT_FALSE(line_.open()) << c.label;
  }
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
  // Five NAKs each bring a resend, which makes 1 + 5 = 6 logins. At the sixth, naks has reached
  // kNakResends, so Login neither resends nor returns; it waits on until the reply limit ends the
  // wait with kNone, which gives kMsgNotTheResponse.
  for (int i = 0; i < 6; ++i) CompanyAnswersLogin("\x15\r");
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
  // The answer below has 24 characters, more than the limit of 10, so the byte limit must end the
  // wait; a wait ended by the 600 s alone would break the check for 60 s. TapReadSettings goes by
  // the order of the "=" signs, not by the names before them.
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
  // TapOpenCall skips Login when the prompt does not come, so the password is not sent on such a
  // call.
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
  // The first part ends between ESC and EOT. The reader must keep the ESC as an unfinished line
  // until the rest comes 200 ms later.
  line_.ReplyTo("\x04\r", "115 Goodbye\r\x1b");
  line_.ReplyTo("", "\x04\r", 200);
  uint64_t start = clock_.Millis();
  EXPECT_EQ(TapLogout(tap_, service_), 0);
  EXPECT_LT(clock_.Millis() - start, 2000u);
}

// At 1200 bit/s every character of an answer comes in a read of its own.
constexpr uint64_t kCharacterGapMs = 8;

TEST_F(TapCallTest, LoginAnswersHoldWhenEveryCharacterComesInARead) {
  struct Case {
    const char* label;
    std::vector<std::string> answers;  // to the logins in turn
    uint16_t status;
    size_t logins;
  };
  // The echoed login is a text line like any other and is passed over. In "x\x06" the ACK is part
  // of a text line, and the go-ahead after it is no answer to a login, so Login waits until its
  // limit. "go\x1b[p" gives no go-ahead either, and AwaitGoAhead runs out after its 5 s. ESC EOT
  // ends the login at once.
  const Case cases[] = {
      {"a TAP 1.8 login", {"110 1.8\r\x06\r\x1b[p\r"}, 0, 1},
      {"an echoed login", {"\x1bPG1PW42\r110 1.8\r\x06\r\x1b[p\r"}, 0, 1},
      {"a NAK, then the login", {"\x15\r", "\x06\r\x1b[p\r"}, 0, 2},
      {"an ACK inside noise", {"x\x06\r\x1b[p\r"}, kMsgNotTheResponse, 1},
      {"a go-ahead inside text", {"\x06\rgo\x1b[p\r"}, kMsgCouldNotSend, 1},
      {"the company hangs up", {"\x1b\x04\r"}, kMsgNotTheResponse, 1},
  };
  for (const Case& c : cases) {
    size_t before = WritesOf("\x1bPG1PW42\r");
    CompanyAnswersDial();
    for (const std::string& a : c.answers) line_.ReplyTo("PG1PW42\r", a, 0, kCharacterGapMs);
    EXPECT_EQ(TapOpenCall(tap_, service_), c.status) << c.label;
    EXPECT_EQ(WritesOf("\x1bPG1PW42\r") - before, c.logins) << c.label;
    EXPECT_EQ(Connected(), c.status == 0) << c.label;
    if (Connected()) TapCloseCall(tap_, service_);
  }
}

TEST_F(TapCallTest, LogoutAnswerOneCharacterPerRead) {
  CompanyAnswersCall();
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  line_.ReplyTo("\x04\r", "115 Goodbye\r\x1b\x04\r", 0, kCharacterGapMs);
  uint64_t start = clock_.Millis();
  EXPECT_EQ(TapLogout(tap_, service_), 0);
  EXPECT_LT(clock_.Millis() - start, 2000u);
}

TEST_F(TapCallTest, WhatEndedTheDialIsKeptForTheLog) {
  service_.settings.domain = "sky.pager";
  line_.ReplyTo("ATDT5551234\r", "\r\nBUSY\r\n", 500);
  uint64_t start = clock_.Millis();
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgNoConnect);
  EXPECT_LT(clock_.Millis() - start, 60000u);
  EXPECT_EQ(tap_.failureDetail, "sky.pager, 5551234: BUSY");
  EXPECT_TRUE(tap_.noLine);
  EXPECT_FALSE(line_.open());
  // A port another program holds: its lock is named.
  ports_.FailOpen("COM1", EBUSY);
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgPortError);
  EXPECT_EQ(logged().back().message, kMsgPortOpenError);
  EXPECT_NE(modem_.failure.find(": in use by another program ("), std::string::npos)
      << modem_.failure;
  // A port that does not open has no dial result, so the detail is the driver's own failure text,
  // without the service and the number that LineDetail puts in front.
  EXPECT_EQ(tap_.failureDetail, modem_.failure);
  EXPECT_TRUE(tap_.noLine);
}

TEST_F(TapCallTest, ANetworkServiceUsesNoModem) {
  service_.settings.domain = "net.pager";
  // An address without a port still counts as a network service, so OpenLine tries the network
  // line instead of dialling. The reason it fails follows the service and the address in the
  // detail.
  service_.settings.phone = "tcp://host-without-port";
  EXPECT_EQ(TapOpenCall(tap_, service_), kMsgNoConnect);
  EXPECT_EQ(tap_.failureDetail,
            "net.pager, tcp://host-without-port: not a network address: tcp://host-without-port");
  EXPECT_TRUE(line_.writes().empty());
  EXPECT_FALSE(line_.open());
}

TEST_F(TapCallTest, A7E1CallOnAPortWithoutParityShowsSevenBitsAndCountsTheNoise) {
  // The port refuses seven data bits with parity, so the parity bit must be set on each character
  // sent, and checked and cleared on each one received, by the program itself.
  line_.RefuseSevenBitParity(true);
  service_.settings.dataBits = 7;
  service_.settings.parity = kParityEven;
  tap_.modemTrace = 1;
  std::string logged;
  // TapCloseCall notes the dropped characters in the trace before it calls the reporter, and the
  // trace file does not outlast the close, so the text has to be copied here.
  tap_.reporter.logModemTrace = [&] {
    logged = Trace();
    return uint16_t{0};
  };
  // What the line carries both ways: every character with its parity bit.
  auto even = [](std::string text) {
    for (char& c : text) c = os::WithParityBit(c, os::kParityEven);
    return text;
  };
  line_.ReplyTo(even("ATDT5551234\r"), even("\r\nCONNECT 9600\r\n"));
  line_.ReplyTo(even("\r"), even("ID="));
  // One character gone wrong on the way: an ACK whose parity is wrong
  // (noise), which must not count as the ACK.
  line_.ReplyTo(even("PG1PW42\r"), std::string("\x86") + even("\r\x06\r\x1b[p\r"));
  ASSERT_EQ(TapOpenCall(tap_, service_), 0);
  EXPECT_EQ(line_.writes().back(), even("\x1bPG1PW42\r"));
  TapCloseCall(tap_, service_);
  EXPECT_NE(logged.find("\\r\\nCONNECT 9600\\r"), std::string::npos) << logged;
  EXPECT_NE(logged.find("<ESC>PG1****\\r"), std::string::npos) << logged;
  EXPECT_NE(logged.find("ModemRead: 1 received characters with the wrong parity dropped"),
            std::string::npos)
      << logged;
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
  // The count stays at 1 because TapOpenCall turned the trace off for the second call, and
  // TapCloseCall then passes over the reporter.
  EXPECT_EQ(modemLogs_, 1);
}

}  // namespace
}  // namespace gateway

#include "tools/pagesim/hayes_modem.h"

#include <gtest/gtest.h>

namespace pagesim {
namespace {

// Echoes like EchoService and records what happened to the call.
class RecordingService : public LineService {
 public:
  void Connected(uint64_t, LineWriter&) override { events += "[connected]"; }
  void Received(uint64_t, std::string_view bytes, LineWriter& line) override {
    data.append(bytes);
    line.Send(bytes);
  }
  void Disconnected(uint64_t) override { events += "[disconnected]"; }

  std::string data;
  std::string events;
};

class HayesModemTest : public ::testing::Test {
 protected:
  explicit HayesModemTest(ModemOptions options = {}) : modem_(options, service_) {}

  // Sends text at the current time and gives everything due after ms more.
  std::string Say(std::string_view text, uint64_t ms = 0) {
    modem_.Receive(now_, text);
    return Wait(ms);
  }
  // Lets ms pass, event by event, and gives what came out.
  std::string Wait(uint64_t ms) {
    const uint64_t end = now_ + ms;
    std::string out;
    for (;;) {
      modem_.Tick(now_);
      out += modem_.TakeOutput(now_);
      uint64_t next = modem_.NextEvent();
      if (next > end) break;
      now_ = next > now_ ? next : now_ + 1;
    }
    now_ = end;
    modem_.Tick(now_);
    out += modem_.TakeOutput(now_);
    return out;
  }

  RecordingService service_;
  HayesModem modem_;
  uint64_t now_ = 10'000;
};

TEST_F(HayesModemTest, CommandsAreEchoedAndAnswered) {
  EXPECT_EQ(Say("ATZ\r"), "ATZ\r\r\nOK\r\n");
  EXPECT_EQ(Say("ATE0\r"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(Say("AT&F\r"), "\r\nOK\r\n");  // &F turns echo on again
  EXPECT_EQ(Say("ATE0V1Q0&C1&D2S0=0S7=60\r"), "ATE0V1Q0&C1&D2S0=0S7=60\r\r\nOK\r\n");
  EXPECT_EQ(Say("ATS7?\r"), "\r\n060\r\n\r\nOK\r\n");
  EXPECT_EQ(Say("AT\\N0%C0\\Q3&K3X4L2M1\r"), "\r\nOK\r\n");
  EXPECT_EQ(Say("ATS180=0S181=0S58=2\r"), "\r\nOK\r\n");
  EXPECT_EQ(Say("AT!\r"), "\r\nERROR\r\n");
  EXPECT_EQ(Say("AT&U\r"), "\r\nERROR\r\n");
  EXPECT_EQ(Say("ATO\r"), "\r\nERROR\r\n");  // no call to return to
  EXPECT_EQ(Say("hello\r"), "");             // no "AT": not a command
  EXPECT_EQ(Say("xxAT\r"), "\r\nOK\r\n");
  EXPECT_EQ(Say("ATV0\r"), "0\r");
  EXPECT_EQ(Say("ATQ1\r"), "");
}

TEST_F(HayesModemTest, DialConnectsAfterTheDelayAndEscapesWithTheGuardTime) {
  EXPECT_EQ(Say("ATE0\r"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(Say("ATDT5551234\r", 999), "");
  EXPECT_EQ(Wait(1), "\r\nCONNECT 9600\r\n");
  EXPECT_TRUE(modem_.online());
  EXPECT_EQ(Say("ATH0\r"), "ATH0\r");  // data now, echoed by the far end
  EXPECT_EQ(service_.data, "ATH0\r");

  // "+++" right after data is data too.
  EXPECT_EQ(Say("+++"), "+++");
  EXPECT_TRUE(modem_.online());

  // Silence, "+++", silence: command mode, the call still up.
  Wait(1000);
  EXPECT_EQ(Say("+++", 999), "");
  EXPECT_EQ(Wait(1), "\r\nOK\r\n");
  EXPECT_FALSE(modem_.online());
  EXPECT_TRUE(modem_.connected());
  EXPECT_EQ(Say("ATO\r"), "\r\nCONNECT 9600\r\n");
  Wait(1000);
  // "+++" followed at once by a command escapes and runs it.
  EXPECT_EQ(Say("+++ATH0\r"), "\r\nOK\r\n");
  EXPECT_FALSE(modem_.connected());
  EXPECT_EQ(service_.events, "[connected][disconnected]");
}

TEST_F(HayesModemTest, ClosingTheLineEndsTheCall) {
  Say("ATD1\r", 1000);
  ASSERT_TRUE(modem_.online());
  modem_.LineDropped(now_);
  EXPECT_FALSE(modem_.connected());
  EXPECT_EQ(Say("AT\r"), "AT\r\r\nOK\r\n");
  EXPECT_EQ(service_.events, "[connected][disconnected]");
}

TEST_F(HayesModemTest, AKeyAbortsADial) {
  Say("ATDT1\r", 500);
  EXPECT_EQ(Say("\r"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(Wait(2000), "");
}

// What a data-only modem answers to the queries of programs that look at
// a modem before they use it.
TEST_F(HayesModemTest, AnswersIdentificationAndClassQueriesAsADataModem) {
  Say("ATE0\r");
  struct Case {
    const char* command;
    const char* answer;
  };
  const Case cases[] = {
      {"ATI\r", "\r\npagesim\r\n\r\nOK\r\n"},
      {"ATI0\r", "\r\npagesim\r\n\r\nOK\r\n"},
      {"ATI1\r", "\r\n000\r\n\r\nOK\r\n"},
      {"ATI2\r", "\r\nOK\r\n"},
      {"ATI3\r", "\r\npagesim 1.12\r\n\r\nOK\r\n"},
      {"ATI4\r", "\r\npagesim data modem, class 0 only (no fax)\r\n\r\nOK\r\n"},
      {"ATI9\r", "\r\nOK\r\n"},
      {"ATI10\r", "\r\nERROR\r\n"},
      {"AT+FCLASS=?\r", "\r\n0\r\n\r\nOK\r\n"},
      {"AT+FCLASS?\r", "\r\n0\r\n\r\nOK\r\n"},
      {"AT+fclass=0\r", "\r\nOK\r\n"},
      {"AT+FCLASS=1\r", "\r\nERROR\r\n"},
      {"AT+FCLASS=2.0\r", "\r\nERROR\r\n"},
      {"AT+FCLASS\r", "\r\nERROR\r\n"},
      {"AT+GMI\r", "\r\npagesim\r\n\r\nOK\r\n"},
      {"AT+GMM\r", "\r\npagesim data modem\r\n\r\nOK\r\n"},
      {"AT+GMR\r", "\r\n1.12\r\n\r\nOK\r\n"},
      {"AT+GMI=?\r", "\r\nOK\r\n"},
      {"AT+FMFR?\r", "\r\nERROR\r\n"},  // a class 2 fax query
      {"AT+\r", "\r\nERROR\r\n"},
      // An extended command ends at ";", and basic commands may follow.
      {"ATE0+FCLASS=0;+GMR;S7?\r", "\r\n1.12\r\n\r\n000\r\n\r\nOK\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Say(c.command), c.answer) << c.command;
}

// A far end that hangs up as soon as it hears "bye".
class HangingUpService : public RecordingService {
 public:
  void Received(uint64_t now, std::string_view bytes, LineWriter& line) override {
    RecordingService::Received(now, bytes, line);
    if (data.ends_with("bye")) line.EndCall();
  }
};

TEST(CarrierLossTest, FarEndHangingUpGivesNoCarrierAndCommandMode) {
  ModemOptions o;
  o.connectDelayMs = 0;
  o.charDelayMs = 10;
  HangingUpService service;
  HayesModem modem(o, service);
  modem.Receive(0, "ATE0\rATD1\r");
  modem.Tick(0);
  modem.TakeOutput(1'000);
  ASSERT_TRUE(modem.online());
  // What follows the hang-up in the same read is a command again.
  modem.Receive(1'000, "byeATH0\r");
  EXPECT_FALSE(modem.connected());
  EXPECT_EQ(service.events, "[connected][disconnected]");
  EXPECT_EQ(service.data, "bye");
  // The far end's last bytes go out first, then the modem's report.
  EXPECT_EQ(modem.TakeOutput(2'000), "bye\r\nNO CARRIER\r\n\r\nOK\r\n");
  modem.Receive(2'000, "ATH0\r");
  EXPECT_EQ(modem.TakeOutput(3'000), "\r\nOK\r\n");
}

class FaultyModemTest : public HayesModemTest {
 protected:
  static ModemOptions Faults() {
    ModemOptions o;
    o.rate = 2400;
    o.highBit = true;
    o.noise = "#~";
    o.charDelayMs = 10;
    o.connectDelayMs = 200;
    return o;
  }
  FaultyModemTest() : HayesModemTest(Faults()) {}
};

TEST_F(FaultyModemTest, SentCharactersCarryBit7NoiseAndDelay) {
  modem_.Receive(now_, "AT\r");
  std::string out = Wait(1000);
  EXPECT_EQ(out, "\xC1\xA3\xD4\xFE\x8D\xA3\x8D\xFE\x8A\xA3\xCF\xFE\xCB\xA3\x8D\xFE\x8A\xA3");
  // Each character comes 10 ms after the one before it.
  modem_.Receive(now_, "ATE0\r");
  EXPECT_EQ(Wait(5).size(), 2u);
  EXPECT_EQ(Wait(10).size(), 2u);
}

TEST(DialResultTest, NoAnswerBusyAndNoCarrier) {
  for (const char* result : {"BUSY", "NO CARRIER"}) {
    ModemOptions o;
    o.dialResult = result;
    o.connectDelayMs = 100;
    RecordingService service;
    HayesModem modem(o, service);
    modem.Receive(0, "ATE0\rATDT1\r");
    modem.Tick(100);
    EXPECT_EQ(modem.TakeOutput(100), std::string("ATE0\r\r\nOK\r\n\r\n") + result + "\r\n");
    EXPECT_FALSE(modem.connected());
  }
  ModemOptions o;
  o.noAnswer = true;
  RecordingService service;
  HayesModem modem(o, service);
  modem.Receive(0, "ATE0\rATD1\r");
  modem.Tick(0);
  modem.TakeOutput(0);
  modem.Tick(3'600'000);
  EXPECT_EQ(modem.TakeOutput(3'600'000), "");
  EXPECT_EQ(modem.NextEvent(), UINT64_MAX);
}

}  // namespace
}  // namespace pagesim

/*
 * Runs the dialogues against a scripted serial line and a test clock, so waits of up to a minute
 * can be checked to the millisecond. Each test queues the modem's replies with ReplyTo, calls
 * ModemDial, ModemHangup or ModemCommand, then compares the status with the recorded writes and
 * their times. The number of queued replies has to match the number of commands the script sends,
 * or a wait runs out.
 */
#include "gateway/transport/modem_dialogue.h"

#include <gtest/gtest.h>

#include "gateway/messages.h"
#include "gateway/testing/transport_test_support.h"
#include "gateway/transport/modem.h"

namespace gateway {
namespace {

// Holds a script with a known command in nearly every field; tests clear or replace fields to
// shorten the dialogue.
class ModemDialogueTest : public testing::TransportTest {
 protected:
  ModemDialogueTest() {
    script_.attention = "ATZ";
    script_.setup = {"ATE0", "ATV1"};
    // There is no volumeMedium here, and the volume test relies on that gap.
    script_.volumeOff = "ATM0";
    script_.volumeLow = "ATL1M1";
    script_.volumeHigh = "ATL3M1";
    script_.rtsCtsEnabled = "AT&K3";
    script_.autoDialSetup = "ATX4";
    script_.autoToneDial = "ATDT";
    script_.escape = "+++";
    script_.hangup = "ATH0";
  }

  // The modem answers every command with "OK" at once and the dial with
  // "CONNECT 9600" after connectDelay.
  void ModemAnswers(size_t commands, uint64_t connectDelay) {
    // The carriage return alone is the trigger, so these replies fit any command and are used up
    // in the order they were queued.
    for (size_t i = 0; i < commands; ++i) line_.ReplyTo("\r", kOk);
    line_.ReplyTo("\r", "\r\nCONNECT 9600\r\n", connectDelay);
  }

  // A verbal result as a modem sends it.
  static constexpr const char* kOk = "\r\nOK\r\n";

  ModemScript script_;
};

TEST_F(ModemDialogueTest, DialSendsTheSetupInOrderAndPacesEveryStep) {
  uint16_t h = OpenPort(false);
  // Six commands come before the dial: ATZ, ATE0, ATV1, ATM0, AT&K3 and ATX4.
  ModemAnswers(6, 3000);
  uint64_t start = clock_.Millis();
  ASSERT_EQ(ModemDial(modem_, h, script_, "5551234", 0), 0);
  // Commands show up as two writes each, the dial as one with its carriage return included.
  EXPECT_EQ(line_.writes(),
            (std::vector<std::string>{"ATZ", "\r", "ATE0", "\r", "ATV1", "\r", "ATM0", "\r",
                                      "AT&K3", "\r", "ATX4", "\r", "ATDT5551234\r"}));
  EXPECT_EQ(line_.requests()[3], "lines on=3 off=255");
  // Raising DTR: its trace line and one second. A command: trace line and
  // text before the write, 5 ms, the CR's trace line and character.
  const std::vector<uint64_t>& t = line_.write_times();
  EXPECT_EQ(t[0] - start, 10u + 1000u + 20u);
  EXPECT_EQ(t[1] - t[0], 5u + 20u);
  // The wait: its trace line, CR, LF, "O", "K", the CR that ends the result
  // and its closing line, then the next command's trace line and text.
  EXPECT_EQ(t[2] - t[1], 70u + 20u);
  // Success switches the pacing off again.
  EXPECT_EQ(ModemPacingDelay(modem_.trace), 0);
}

TEST_F(ModemDialogueTest, VolumeChoosesItsCommandOrNone) {
  struct Case {
    uint16_t volume;
    const char* command;  // nullptr: none sent
  };
  // With these cleared, only ATZ and the volume command are left before the dial.
  script_.setup.clear();
  script_.rtsCtsEnabled.reset();
  script_.autoDialSetup.reset();
  // Volume 2 has no command in the script, so none is sent; 7 is outside 1 to 3 and falls back to
  // the off command.
  for (const Case& c : {Case{1, "ATL1M1"}, Case{2, nullptr}, Case{3, "ATL3M1"},
                        Case{7, "ATM0"}}) {
    // A new line for each pass lets the recorded writes start out empty.
    os::FakeSerialLine line(8);
    ports_.Add("COM2", line);
    uint16_t h = 0;
    ASSERT_EQ(ModemInit(modem_, "COM2", &h, 9600, 0, 1, 8, ""), 0);
    // One "OK" for ATZ and one more only if a volume command is expected.
    for (int i = 0; i < (c.command != nullptr ? 2 : 1); ++i) line.ReplyTo("\r", kOk);
    line.ReplyTo("\r", "CONNECT\r");
    ASSERT_EQ(ModemDial(modem_, h, script_, "1", c.volume), 0) << c.volume;
    std::vector<std::string> expected{"ATZ", "\r"};
    if (c.command != nullptr) expected.insert(expected.end(), {c.command, "\r"});
    expected.push_back("ATDT1\r");
    EXPECT_EQ(line.writes(), expected) << c.volume;
    ModemTerm(modem_, h);
  }
}

TEST_F(ModemDialogueTest, EchoedCommandsAndResultsWithBit7SetStillSatisfyTheWaits) {
  uint16_t h = OpenPort(true);
  script_.setup.clear();
  // The trigger spans two writes, "ATZ" and the carriage return. The echo ends in a line end of
  // its own, so it is read as a separate line that is no result.
  line_.ReplyTo("ATZ\r", "ATZ\r\r\nOK\r\n");
  // 0xD4 is "T" (0x54) with bit 7 set, and 0xCF 0xCB are "O" and "K" (0x4F, 0x4B). Without
  // clearing that bit the line would not equal "OK".
  line_.ReplyTo("ATM0\r", "A\xD4M0\r\r\n\xCF\xCB\r\n");  // bit 7 set on some
  line_.ReplyTo("AT&K3\r", kOk);
  line_.ReplyTo("ATX4\r", kOk);
  line_.ReplyTo("ATDT5551234\r", "ATDT5551234\r\r\nCONNECT 2400\r\n", 15000);
  // Starts with a text so that the check below proves a successful dial empties it.
  std::string result = "stale";
  ASSERT_EQ(ModemDial(modem_, h, script_, "5551234", 0, &result), 0);
  EXPECT_EQ(result, "");
  std::string trace = Trace();
  EXPECT_NE(trace.find("ModemSend: Port 7: ATDT5551234\\r"), std::string::npos);
  // The match is complete right after the carriage return, before the line feed has been read.
  EXPECT_NE(trace.find("\\r\\nCONNECT 2400\\rModemMatch: complete:"), std::string::npos);
}

TEST_F(ModemDialogueTest, ResultsThatMeanNoCallEndTheDialAtOnce) {
  uint16_t h = OpenPort(false);
  script_.setup.clear();
  for (const char* result : {"BUSY", "NO DIALTONE", "NO ANSWER", "NO CARRIER", "ERROR"}) {
    // Four replies for ATZ, ATM0, AT&K3 and ATX4, as the SETUP lines are cleared. They are queued
    // afresh in each pass because the line is shared.
    for (int i = 0; i < 4; ++i) line_.ReplyTo("\r", kOk);
    line_.ReplyTo("ATDT5551234\r", std::string("\r\n") + result + "\r\n", 2000);
    std::string said;
    ASSERT_EQ(ModemDial(modem_, h, script_, "5551234", 0, &said), kMsgNoConnect) << result;
    EXPECT_EQ(said, result);
    // The result arrives after 2000 ms, which leaves 200 ms for tracing it at 10 ms a character.
    // Waiting on for a CONNECT would take 60000.
    EXPECT_LT(clock_.Millis() - line_.write_times().back(), 2200u) << result;
  }
  // A CONNECT scattered in noise is none: the dial waits its whole time.
  for (int i = 0; i < 4; ++i) line_.ReplyTo("\r", kOk);
  line_.ReplyTo("ATDT5551234\r", "C1O2N3N4E5C6T\r\n");
  std::string said;
  EXPECT_EQ(ModemDial(modem_, h, script_, "5551234", 0, &said), kMsgNoConnect);
  // No result line was recognised, so the text is the one for a lapsed wait.
  EXPECT_EQ(said, "no CONNECT within 60 s");
  EXPECT_GE(clock_.Millis() - line_.write_times().back(), 60000u);
}

TEST_F(ModemDialogueTest, DialFailuresGiveTheirStatusAndKeepThePacing) {
  uint16_t h = OpenPort(false);
  // No "OK" to the attention command within four seconds.
  uint64_t start = clock_.Millis();
  std::string said;
  // No reply is queued, so the very first command waits in vain.
  EXPECT_EQ(ModemDial(modem_, h, script_, "5551234", 0, &said), kMsgNoConnect);
  EXPECT_EQ(said, "no OK to ATZ");
  EXPECT_EQ(line_.writes(), (std::vector<std::string>{"ATZ", "\r"}));
  // The bound comes to 5250 ms: one second for DTR, four for the wait and 250 for the paced steps
  // around them.
  EXPECT_LE(clock_.Millis() - start, 1000u + 100u + 4000u + 150u);
  EXPECT_EQ(ModemPacingDelay(modem_.trace), kDialPacingDelay);

  line_.FailWrite(true);
  // Called without a result pointer, which ModemDial accepts.
  EXPECT_EQ(ModemDial(modem_, h, script_, "5551234", 0), kMsgPortError);
}

TEST_F(ModemDialogueTest, NoConnectEndsAfterSixtySeconds) {
  uint16_t h = OpenPort(false);
  // Shows that the dial command is taken from the script and not fixed in the code.
  script_.autoToneDial = "ATDP";
  // Every command gets its "OK"; the dial gets nothing.
  for (int i = 0; i < 6; ++i) line_.ReplyTo("\r", kOk);
  ASSERT_EQ(ModemDial(modem_, h, script_, "5551234", 0), kMsgNoConnect);
  uint64_t dialled = line_.write_times().back();
  EXPECT_EQ(line_.writes().back(), "ATDP5551234\r");
  EXPECT_GE(clock_.Millis() - dialled, 60000u);
  // The 150 ms leave room for paced trace lines while still catching a wait that runs on.
  EXPECT_LE(clock_.Millis() - dialled, 60000u + 150u);
}

TEST_F(ModemDialogueTest, NothingIsDialledWithoutADialCommandOrWithABrokenNumber) {
  uint16_t h = OpenPort(false);
  ModemScript noDial = script_;
  noDial.autoToneDial.reset();
  EXPECT_EQ(ModemDial(modem_, h, noDial, "5551234", 0), kMsgNoConnect);
  // The carriage return would end the dial after "555" and make "ATH" a command of its own.
  EXPECT_EQ(ModemDial(modem_, h, script_, "555\rATH", 0), kMsgNoConnect);
  // One digit more than kPhoneLimit allows.
  EXPECT_EQ(ModemDial(modem_, h, script_, std::string(81, '5'), 0), kMsgNoConnect);
  // All three are refused before the set-up starts, so not even ATZ is written.
  EXPECT_TRUE(line_.writes().empty());
}

TEST_F(ModemDialogueTest, HangupLowersDtrEscapesAndAwaitsOk) {
  uint16_t h = OpenPort(false);
  line_.ReplyTo("ATH0\r", kOk);
  ASSERT_EQ(ModemHangup(modem_, h, script_), 0);
  EXPECT_EQ(line_.requests()[line_.requests().size() - 2], "lines on=0 off=254");
  EXPECT_EQ(line_.writes(), (std::vector<std::string>{"+++", "ATH0", "\r"}));
  // No dial has run in this test, so no pacing adds to the 5 ms; while dialling, the gap between
  // two such writes is 5 + 20 = 25 ms.
  EXPECT_EQ(line_.write_times()[1] - line_.write_times()[0], 5u);

  // The one queued reply is used up, so this wait runs out.
  EXPECT_EQ(ModemHangup(modem_, h, script_), kMsgNoConnect);

  // Without HANGUP the lowered DTR is the hang-up; without ESCAPE none is sent.
  ModemScript bare;
  size_t before = line_.writes().size();
  // Success here comes without any reply, as there is nothing to wait for.
  EXPECT_EQ(ModemHangup(modem_, h, bare), 0);
  EXPECT_EQ(line_.writes().size(), before);

  line_.FailModemControl(true);
  // Lowering DTR is the first step, so its failure ends the hang-up before a write.
  EXPECT_EQ(ModemHangup(modem_, h, script_), kMsgPortError);
}

TEST_F(ModemDialogueTest, HangupAwaitsOkForFiveSeconds) {
  uint16_t h = OpenPort(false);
  // 4900 ms falls just inside the limit of five seconds, and 5200 below just outside it.
  line_.ReplyTo("ATH0\r", kOk, 4900);
  EXPECT_EQ(ModemHangup(modem_, h, script_), 0);
  line_.ReplyTo("ATH0\r", kOk, 5200);
  EXPECT_EQ(ModemHangup(modem_, h, script_), kMsgNoConnect);
}

TEST_F(ModemDialogueTest, CommandAwaitsOkForFourSeconds) {
  uint16_t h = OpenPort(false);
  // The same pair of checks around four seconds: 3900 ms is in time, 4200 ms is too late.
  line_.ReplyTo("\r", kOk, 3900);
  EXPECT_EQ(ModemCommand(modem_, h, "ATS7=60"), 0);
  line_.ReplyTo("\r", kOk, 4200);
  EXPECT_EQ(ModemCommand(modem_, h, "ATS7=60"), kMsgNoConnect);
  // ERROR needs no waiting for.
  line_.ReplyTo("\r", "\r\nERROR\r\n", 100);
  uint64_t start = clock_.Millis();
  EXPECT_EQ(ModemCommand(modem_, h, "AT+FCLASS=2"), kMsgNoConnect);
  // The reply comes after 100 ms; a result far below 4000 shows that the wait was cut short.
  EXPECT_LT(clock_.Millis() - start, 400u);
}

}  // namespace
}  // namespace gateway

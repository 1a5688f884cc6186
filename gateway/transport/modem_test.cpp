/*
 * Runs the modem driver against a scripted serial line, failing ports and a test clock, and checks
 * its results, port requests, elapsed time and trace text. A typical test opens the port with
 * OpenPort, whose argument turns the trace on, queues characters with line_.ArriveIn, calls one
 * driver operation, then compares Trace() and clock_.Millis(). The trace has no line breaks, so
 * the expected strings run one operation's text straight into the next. Elapsed times are often
 * compared exactly, so an added wait or trace step in the driver shows up here as a failure.
 */
#include "gateway/transport/modem.h"

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "gateway/messages.h"
#include "gateway/testing/transport_test_support.h"
#include "os/serial.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;
using ModemTest = testing::TransportTest;

TEST(ModemTraceRenderingTest, ControlCharactersShowAsWords) {
  struct Case {
    char c;
    const char* shown;
  };
  const Case cases[] = {{2, "<STX>"}, {3, "<ETX>"}, {4, "<EOT>"},  {6, "<ACK>"}, {9, "\\t"},
                        {10, "\\n"},  {13, "\\r"},  {21, "<NAK>"}, {27, "<ESC>"}, {30, "<RS>"},
                        {'A', "A"},   {1, "\x01"},  {' ', " "}};
  // The character is printed as a number on failure, since a raw control character would be
  // unreadable in the test output.
  for (const Case& c : cases) EXPECT_EQ(ModemTraceRendering(c.c), c.shown) << int{c.c};
}

TEST_F(ModemTest, InitConfiguresThePortAndTracesItsSettings) {
  uint16_t handle = OpenPort(true);
  EXPECT_EQ(handle, 7);
  EXPECT_TRUE(line_.open());
  EXPECT_TRUE(ModemTraceOn(modem_.trace));
  EXPECT_EQ(Trace(), "ModemInit: Port COM1: baud=9600; Parity=0;Stop=1;Data=8");
  EXPECT_EQ(line_.requests(),
            (std::vector<std::string>{"baud 9600", "line 8 0 0", "control read=10"}));
  const os::SerialControl& c = line_.control();
  EXPECT_EQ(c.writeTimeout, 100);
  EXPECT_EQ(c.handshake, 0x01);
  EXPECT_EQ(c.flowReplace, 0x40);
  EXPECT_EQ(c.timeouts, 0x04);

  // ModemTerm has to undo all three effects of the open: the port, the trace stream and the trace
  // file on disk.
  EXPECT_EQ(ModemTerm(modem_, handle), 0);
  handle_ = 0;
  EXPECT_FALSE(line_.open());
  EXPECT_FALSE(ModemTraceOn(modem_.trace));
  EXPECT_FALSE(fs::exists(TracePath()));
}

TEST_F(ModemTest, StopBitsGiveTheirCodes) {
  struct Case {
    uint16_t stopBits;
    const char* request;
  };
  // Only two stop bits give code 2; the out-of-range value 3 falls back to code 0, the code for
  // one stop bit.
  for (const Case& c : {Case{1, "line 7 2 0"}, Case{2, "line 7 2 2"}, Case{3, "line 7 2 0"}}) {
    uint16_t handle = 0;
    ASSERT_EQ(ModemInit(modem_, "COM1", &handle, 2400, 2, c.stopBits, 7, ""), 0);
    // The line settings are the second to last request, because ModemInit sends the control
    // settings after them.
    EXPECT_EQ(line_.requests()[line_.requests().size() - 2], c.request);
    ModemTerm(modem_, handle);
  }
}

TEST_F(ModemTest, FailedOpenOrSetupLeavesNothingOpen) {
  ModemSetTraceWanted(modem_.trace, true);
  ports_.FailOpen("COM2", EACCES);
  // Starting from a nonzero handle proves that a failed ModemInit overwrites it with 0 instead of
  // leaving the caller's old value.
  uint16_t handle = 99;
  EXPECT_EQ(ModemInit(modem_, "COM2", &handle, 9600, 0, 1, 8, TracePath().string()), kMsgPortError);
  EXPECT_EQ(handle, 0);
  EXPECT_FALSE(ModemTraceOn(modem_.trace));
  EXPECT_FALSE(fs::exists(TracePath()));
  // What failed, for the extra text of the line that logs it.
  EXPECT_EQ(modem_.failure, "COM2 -> " + os::SerialDevicePath("COM2") + ": Permission denied");

  // A name longer than the port limit is never opened.
  EXPECT_EQ(ModemInit(modem_, "COM123", &handle, 9600, 0, 1, 8, ""), kMsgPortError);
  EXPECT_EQ(modem_.failure, "the port name \"COM123\" is longer than 5 characters");

  // Here the device opens and a later setup step fails, so ModemInit itself must close the port
  // again; the caller gets no handle to do it with.
  ports_.RefuseBitRate(7200);
  EXPECT_EQ(ModemInit(modem_, "COM1", &handle, 7200, 0, 1, 8, TracePath().string()), kMsgPortError);
  EXPECT_FALSE(line_.open());
  EXPECT_FALSE(fs::exists(TracePath()));
  EXPECT_EQ(modem_.failure,
            "COM1 -> " + os::SerialDevicePath("COM1") + ": the bit rate was refused");

  line_.FailControl(true);
  EXPECT_EQ(ModemInit(modem_, "COM1", &handle, 9600, 0, 1, 8, TracePath().string()), kMsgPortError);
  EXPECT_FALSE(line_.open());
  EXPECT_FALSE(ModemTraceOn(modem_.trace));
  // ModemInit reports these failures through its return value and modem_.failure alone, and leaves
  // the logging to its caller.
  EXPECT_TRUE(logged().empty());

  line_.FailControl(false);
  ASSERT_EQ(ModemInit(modem_, "COM1", &handle, 9600, 0, 1, 8, ""), 0);
  // A successful open clears the failure text, so a stale reason can't end up in a later log line.
  EXPECT_EQ(modem_.failure, "");
}

TEST_F(ModemTest, TraceThatCannotBeCreatedIsLoggedAndTheCallGoesOn) {
  ModemSetTraceWanted(modem_.trace, true);
  // The parent directory doesn't exist, so creating the file fails with ENOENT, which is 2, and
  // that number is the logged argument. A trace is only a diagnostic aid, so the port still opens
  // and sends.
  std::string missing = (dir_ / "no-such-dir" / "~PGDEBUG.TMP").string();
  ASSERT_EQ(ModemInit(modem_, "COM1", &handle_, 9600, 0, 1, 8, missing), 0);
  EXPECT_FALSE(ModemTraceOn(modem_.trace));
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].message, kMsgModemLogOpenError);
  EXPECT_EQ(logged()[0].arg, "2");
  EXPECT_EQ(ModemSend(modem_, handle_, "AT\r"), 0);
  EXPECT_EQ(line_.written(), "AT\r");
}

TEST_F(ModemTest, APortRefusing7E1CarriesItWithTheParityMadeByTheDriver) {
  line_.RefuseSevenBitParity(true);
  ModemSetTraceWanted(modem_.trace, true);
  ASSERT_EQ(ModemInit(modem_, "COM1", &handle_, 1200, kParityEven, 1, 7, TracePath().string()), 0);
  // The driver first asks for 7 data bits with even parity; only when that is refused does it ask
  // for 8 data bits without parity.
  EXPECT_EQ(line_.requests()[1], "line 7 2 0");
  EXPECT_EQ(line_.requests()[2], "line 8 0 0");
  // 'C' (three 1 bits) goes out with bit 7 set; what comes back is checked,
  // and the noise (an ACK with the wrong parity) never reads as an ACK.
  ASSERT_EQ(ModemSend(modem_, handle_, "C\x06"), 0);
  // 'C' is 0x43 with three 1 bits, so even parity sets bit 7 and gives 0xC3. ACK is 0x06 with two
  // 1 bits and goes out unchanged.
  EXPECT_EQ(line_.written(), "\xC3\x06");
  // 0x86 is an ACK with bit 7 set, which makes three 1 bits and breaks even parity, so it is
  // dropped. The other two characters pass and lose their parity bit.
  line_.ArriveIn(0, "\x86\xC3\x06");
  std::string text;
  ASSERT_EQ(ModemRead(modem_, handle_, &text, 100, 5), 0);
  EXPECT_EQ(text, "C\x06");
  // The trace shows the seven-bit characters.
  std::string trace = Trace();
  EXPECT_NE(trace.find("ModemInit: parity made by the driver in 8N1 frames"), std::string::npos);
  EXPECT_NE(trace.find("ModemSend: Port 7: C<ACK>ModemRead: Port 7C<ACK>"), std::string::npos)
      << trace;
}

TEST_F(ModemTest, TheTraceFileIsMadeAnewNeverThroughALink) {
  const fs::path target = dir_ / "precious";
  os::WriteFile(target.string(), "keep me");
  // The link occupies the trace name before the open. The driver must remove the link itself and
  // create a regular file, leaving the link's target untouched.
  fs::create_symlink(target, TracePath());
  // 0640 whatever the umask.
  const mode_t umask = ::umask(077);
  OpenPort(true);
  ::umask(umask);
  ASSERT_EQ(ModemSend(modem_, handle_, "ATZ\r"), 0);
  EXPECT_FALSE(fs::is_symlink(TracePath()));
  EXPECT_EQ(os::ReadFile(target.string()), "keep me");
  EXPECT_EQ(fs::status(TracePath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_NE(Trace().find("ATZ"), std::string::npos);
}

TEST_F(ModemTest, AnEchoedLoginShowsNoPasswordInTheTrace) {
  uint16_t h = OpenPort(true);
  // The echoed password is split over two reads, so the masking state has to outlive a single
  // ModemRead.
  line_.ArriveIn(0, "\x1bPG1sec");
  line_.ArriveIn(10, "ret\r110 1.8\r");
  std::string text;
  ASSERT_EQ(ModemRead(modem_, h, &text, 100, 5), 0);
  ASSERT_EQ(ModemRead(modem_, h, &text, 100, 5), 0);
  EXPECT_EQ(text, "ret\r110 1.8\r");  // only the trace is masked
  std::string trace = Trace();
  EXPECT_EQ(trace.find("sec"), std::string::npos);
  // Three asterisks stand for "sec" and three for "ret". The CR ends the masking, so the text
  // after it is readable again.
  EXPECT_NE(trace.find("<ESC>PG1***ModemRead: Port 7***\\r110 1.8\\r"), std::string::npos) << trace;
}

TEST_F(ModemTest, TermWithoutPortStillRemovesTheTrace) {
  OpenPort(true);
  ASSERT_TRUE(fs::exists(TracePath()));
  // Handle 0 names no port, so the port opened above stays open while the trace is still closed
  // and deleted.
  EXPECT_EQ(ModemTerm(modem_, 0), 0);
  EXPECT_TRUE(line_.open());
  EXPECT_FALSE(fs::exists(TracePath()));
}

TEST_F(ModemTest, SendWritesTheTextAndTracesTheSecretMasked) {
  uint16_t h = OpenPort(true);
  uint64_t before = clock_.Millis();
  std::string login = "\x1bPG1secret\r";
  // Offset 4 skips ESC and "PG1", and length 6 covers "secret", indexes 4 to 9; the CR at index 10
  // is traced normally. The line itself still receives the whole login.
  ASSERT_EQ(ModemSend(modem_, h, login, SecretPart{4, 6}), 0);
  // With no pacing set, a send takes 5 ms of its own; the pacing test below builds on this figure.
  EXPECT_EQ(clock_.Millis() - before, 5u);
  ASSERT_EQ(ModemSendChar(modem_, h, '\x04'), 0);
  EXPECT_EQ(line_.writes(), (std::vector<std::string>{login, "\x04"}));
  std::string trace = Trace();
  EXPECT_EQ(trace.substr(trace.find("ModemSend")),
            "ModemSend: Port 7: <ESC>PG1******\\rModemSendChar: Port 7: <EOT>");
  EXPECT_EQ(trace.find("secret"), std::string::npos);

  line_.FailWrite(true);
  EXPECT_EQ(ModemSend(modem_, h, "AT"), kMsgPortError);
  EXPECT_EQ(ModemSendChar(modem_, h, '\r'), kMsgPortError);
  EXPECT_EQ(ModemSend(modem_, 99, "AT"), kMsgPortError);
}

TEST_F(ModemTest, SetDtrRaisesOrLowersThenWaitsOneSecond) {
  uint16_t h = OpenPort(true);
  uint64_t before = clock_.Millis();
  ASSERT_EQ(ModemSetDTR(modem_, h, true), 0);
  ASSERT_EQ(ModemSetDTR(modem_, h, false), 0);
  // Each of the two calls waits 1000 ms after changing the lines. The failing call further down
  // must return without that wait.
  EXPECT_EQ(clock_.Millis() - before, 2000u);
  EXPECT_EQ(line_.requests().back(), "lines on=0 off=254");
  EXPECT_EQ(line_.requests()[line_.requests().size() - 2], "lines on=3 off=255");
  EXPECT_NE(Trace().find("ModemSetDTR ONModemSetDTR OFF"), std::string::npos);

  line_.FailModemControl(true);
  before = clock_.Millis();
  EXPECT_EQ(ModemSetDTR(modem_, h, true), kMsgPortError);
  EXPECT_EQ(clock_.Millis(), before);
}

TEST_F(ModemTest, MatchFindsTheTextOnlyAsConsecutiveCharactersWithBit7Cleared) {
  uint16_t h = OpenPort(true);
  // The first character comes after 100 ms and the others 20 ms apart. 0xC4 with bit 7 cleared is
  // 0x44, 'D', so the match completes on "ID=".
  line_.ArriveIn(100, "\r\nI\xC4=", 20);
  ASSERT_EQ(ModemMatch(modem_, h, "ID=", 2), 0);
  std::string trace = Trace();
  // Started at 1'000'000; the time left counts from the reading before the
  // last character: 1'000'100 + 3 * 20.
  EXPECT_EQ(trace.substr(trace.find("ModemMatch")),
            "ModemMatch: current = 1000000.\\r\\nID=ModemMatch: complete: 1840 ticks.");
  EXPECT_EQ(line_.control().readTimeout, 10);

  // Noise that holds the characters in order, but apart, is no match.
  line_.ArriveIn(0, "I1D2=");
  EXPECT_EQ(ModemMatch(modem_, h, "ID=", 2), kMsgPortError);
}

TEST_F(ModemTest, ResultsCountOnlyAsWholeLines) {
  uint16_t h = OpenPort(true);
  struct Case {
    const char* label;
    const char* arriving;
    uint16_t status;
    ModemResult got;
    const char* line;
  };
  // A result counts once its line is complete and holds nothing else, so letters spread over other
  // words or an unfinished line run into the four-second limit. ERROR ends the wait early because
  // the callback names it as final; the status is still a failure, and got tells the caller why.
  const Case cases[] = {
      {"OK after an echo", "ATZ\r\r\nOK\r\n", 0, ModemResult::kOk, "OK"},
      {"OK scattered in NO CARRIER and a K", "NO CARRIER K\r", kMsgPortError, ModemResult::kNone,
       ""},
      {"OK without its line end", "\r\nOK", kMsgPortError, ModemResult::kNone, ""},
      {"ERROR ends the wait", "\r\nERROR\r\n", kMsgPortError, ModemResult::kError, "ERROR"},
  };
  for (const Case& c : cases) {
    line_.ArriveIn(0, c.arriving);
    ModemResult got = ModemResult::kNone;
    // The stale text shows that the line is emptied when no result arrives.
    std::string line = "stale";
    uint64_t start = clock_.Millis();
    EXPECT_EQ(ModemAwaitResult(
                  modem_, h, ModemResult::kOk,
                  [](ModemResult r) { return r == ModemResult::kError; }, 4, &got, &line),
              c.status)
        << c.label;
    EXPECT_EQ(got, c.got) << c.label;
    EXPECT_EQ(line, c.line) << c.label;
    // A result that ends the wait ends it at once.
    if (c.got != ModemResult::kNone) {
      EXPECT_LT(clock_.Millis() - start, 100u) << c.label;
    }
  }
}

TEST_F(ModemTest, AStopRequestEndsEveryWaitWithinASecond) {
  uint16_t h = OpenPort(false);
  uint64_t stopAt = clock_.Millis() + 2500;
  // The callback holds stopAt by reference, so each later assignment to stopAt moves the stop for
  // the following calls without setting a new callback.
  modem_.stopRequested = [&] { return clock_.Millis() >= stopAt; };
  std::string text;
  EXPECT_EQ(ModemRead(modem_, h, &text, 100, 5), kMsgStoppedWhilePaging);
  EXPECT_LE(clock_.Millis(), stopAt + 1000);
  stopAt = clock_.Millis() + 1500;
  EXPECT_EQ(ModemMatch(modem_, h, "ID=", 60), kMsgStoppedWhilePaging);
  EXPECT_LE(clock_.Millis(), stopAt + 200);
  // The stop time has already passed when this wait begins, so it must end with the stop code, not
  // run for 60 seconds.
  EXPECT_EQ(ModemAwaitResult(modem_, h, ModemResult::kConnect, nullptr, 60),
            kMsgStoppedWhilePaging);
  // Without a stop, a read waits its whole time and brings what came.
  stopAt = UINT64_MAX;
  line_.ArriveIn(4200, "x");
  EXPECT_EQ(ModemRead(modem_, h, &text, 100, 5), 0);
  EXPECT_EQ(text, "x");
}

TEST_F(ModemTest, MatchTimesOutAfterItsSeconds) {
  uint16_t h = OpenPort(true);
  // One character short of the wanted text, so the match stays open until its time is up.
  line_.ArriveIn(0, "CONNEC");
  uint64_t start = clock_.Millis();
  EXPECT_EQ(ModemMatch(modem_, h, "CONNECT", 2), kMsgPortError);
  EXPECT_GE(clock_.Millis() - start, 2000u);
  EXPECT_LE(clock_.Millis() - start, 2100u);
  std::string trace = Trace();
  EXPECT_EQ(trace.substr(trace.find("ModemMatch")),
            "ModemMatch: current = 1000000.CONNECModemMatch: incomplete: 2000 ticks.");

  line_.FailRead(true);
  EXPECT_EQ(ModemMatch(modem_, h, "OK", 60), kMsgPortError);
  // The start is still that of the first match, so both calls together fit in 2100 ms: a read
  // error ends the second at once instead of using up its 60 seconds.
  EXPECT_LE(clock_.Millis() - start, 2100u);
}

TEST_F(ModemTest, ReadGivesWhatCameOrAnEmptyTextOnTimeOut) {
  uint16_t h = OpenPort(true);
  std::string text = "stale";
  uint64_t start = clock_.Millis();
  ASSERT_EQ(ModemRead(modem_, h, &text, 100, 5), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(clock_.Millis() - start, 5000u);
  // ModemInit set a read timeout of 10; ModemRead replaces it with 500 for its own waiting.
  EXPECT_EQ(line_.control().readTimeout, 500);

  line_.ArriveIn(300, "\x86" "\x1b[p extra");
  ASSERT_EQ(ModemRead(modem_, h, &text, 4, 5), 0);
  // The limit of 4 is reached after ACK, ESC, "[" and "p", so " extra" is not delivered. 0x86
  // arrives as 0x06 because bit 7 is cleared.
  EXPECT_EQ(text, "\x06\x1b[p");
  std::string trace = Trace();
  EXPECT_EQ(trace.substr(trace.rfind("ModemRead")), "ModemRead: Port 7<ACK><ESC>[p");

  line_.FailRead(true);
  EXPECT_EQ(ModemRead(modem_, h, &text, 4, 5), kMsgPortError);
  EXPECT_EQ(text, "");
}

TEST_F(ModemTest, PacingFollowsEveryTraceStepWithTheTraceOff) {
  uint16_t h = OpenPort(false);
  ModemSetPacingDelay(modem_.trace, 10);
  line_.ArriveIn(0, "xxOK");
  uint64_t start = clock_.Millis();
  ASSERT_EQ(ModemMatch(modem_, h, "OK", 4), 0);
  // The opening trace line, four characters and the closing line.
  EXPECT_EQ(clock_.Millis() - start, 60u);

  start = clock_.Millis();
  ASSERT_EQ(ModemSend(modem_, h, "ATZ"), 0);
  // 5 ms for the send plus two pauses of 10 ms: one for the opening trace line and one after the
  // text.
  EXPECT_EQ(clock_.Millis() - start, 25u);
  EXPECT_EQ(Trace(), "");

  // With the trace on each rendered character of a sent text costs more.
  ModemTerm(modem_, h);
  h = OpenPort(true);
  start = clock_.Millis();
  ASSERT_EQ(ModemSend(modem_, h, "ATZ"), 0);
  // The 25 ms from before plus 10 ms for each of the three characters of "ATZ". The pacing delay
  // set earlier still holds after the port was closed and reopened.
  EXPECT_EQ(clock_.Millis() - start, 55u);
}

}  // namespace
}  // namespace gateway

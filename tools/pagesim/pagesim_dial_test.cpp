// The gateway's modem driver and dialogues against the running simulator,
// over a real pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/messages.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/modem_dialogue.h"
#include "gateway/transport/modem_script.h"
#include "os/clock.h"

extern char** environ;

namespace gateway {
namespace {

namespace fs = std::filesystem;

// The path is fixed at build time, so the kit's scripts load from the source tree whatever
// directory the test runs in.
std::optional<std::string> KitDirectory() { return std::string(KIVRA_SOURCE_DIR "/kit"); }

// The system clock running ten times as fast, so that the dialogue's long
// waits pass quickly while the simulator keeps real time.
class FastClock : public os::Clock {
 public:
  // Callers work out deadlines from this value, so every target handed to SleepUntil is on the
  // fast scale too.
  uint64_t Millis() override { return os::SystemClock().Millis() * kFactor; }
  int64_t CalendarMillis() override { return os::SystemClock().CalendarMillis(); }
  // The remaining fast time is divided by kFactor and rounded up, so that the sleep does not end
  // before the target: 25 fast ms left give (25 + 9) / 10 = 3 real ms. A target already reached
  // returns at once.
  void SleepUntil(uint64_t target) override {
    uint64_t now = Millis();
    if (target > now)
      os::SystemClock().SleepUntil(os::SystemClock().Millis() +
                                   (target - now + kFactor - 1) / kFactor);
  }
  static constexpr uint64_t kFactor = 10;
};

// Each test gets its own scratch directory, simulator process and modem driver. A test calls
// StartModem first and OpenPort second, because the terminal link exists only once pagesim has
// printed its ready line.
class PagesimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pagesim_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // mkdtemp has replaced the X's in the array by now. StartModem passes the same directory as
    // --device-dir, so the link COM1 appears in it.
    dir_ = tmpl;
    ::setenv("KIVRA_DEVICE_DIR", dir_.c_str(), 1);
    ::setenv("KIVRA_UUCP_LOCK_DIR", dir_.c_str(), 1);
    // The tests judge the dialogue by searching the trace text, so tracing must be on before the
    // port opens.
    ModemSetTraceWanted(modem_.trace, true);
  }

  void TearDown() override {
    // The port is closed while the simulator still holds the other end of the terminal. A handle
    // of 0 means that no port is open.
    if (handle_ != 0) ModemTerm(modem_, handle_);
    // The guard matters: kill with the initial -1 would signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // The simulator has to catch SIGTERM and return by itself; death by the signal would make
      // WIFEXITED false.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      // symlink_status looks at the link itself. Following it would report a link left dangling as
      // gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "COM1")));
    }
    ::unsetenv("KIVRA_DEVICE_DIR");
    ::unsetenv("KIVRA_UUCP_LOCK_DIR");
    fs::remove_all(dir_);
  }

  // Starts pagesim on COM1 with extra options and waits for its ready line.
  void StartModem(std::vector<std::string> options) {
    std::string program = std::string(KIVRA_BIN_DIR) + "/pagesim";
    std::vector<std::string> args{program, "--device-dir", dir_.string(), "--port", "COM1",
                                  "--connect-delay", "300"};
    // The test's options come after the defaults and may repeat one, as the busy-line test does
    // with --connect-delay.
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // Reading byte by byte stops right at the newline. The 10 s limit applies to each byte, and a
    // simulator that dies early ends the loop through end of file, since the write end here is
    // closed.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10'000) > 0 &&
           ::read(out[0], &c, 1) == 1) {
      line += c;
    }
    ::close(out[0]);
    ASSERT_EQ(line, "ready " + (dir_ / "COM1").string() + "\n");
  }

  void OpenPort() {
    ASSERT_EQ(ModemInit(modem_, "COM1", &handle_, 9600, 0, 1, 8, (dir_ / "~PGDEBUG.TMP").string()), 0);
  }

  fs::path dir_;
  pid_t pid_ = -1;
  ModemDriver modem_;
  uint16_t handle_ = 0;
};

// Each kit script named in the instantiation below runs the whole call as a test of its own.
class KitDialTest : public PagesimTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(KitDialTest, DialsTalksAndHangsUp) {
  StartModem({});
  ModemScript script;
  std::string name = GetParam();
  ASSERT_EQ(ModemScriptLoad(&name, &script, KitDirectory(), modem_.log), 0);
  OpenPort();
  ASSERT_EQ(ModemDial(modem_, handle_, script, "5551234", 2), 0);
  // A dial that connects leaves no pacing delay; the test without an answer finds kDialPacingDelay
  // instead.
  EXPECT_EQ(ModemPacingDelay(modem_.trace), 0);
  // StartModem got no --company, so the far end is the echo service and sends these bytes back.
  ASSERT_EQ(ModemSend(modem_, handle_, "page\r"), 0);
  EXPECT_EQ(ModemMatch(modem_, handle_, "page\r", 5), 0);  // the far end echoes
  EXPECT_EQ(ModemHangup(modem_, handle_, script), 0);
  std::string trace = ModemTraceContents(modem_.trace);
  // The trace spells control characters out, hence the doubled backslashes. The first \r ends the
  // echoed command, and the \r\n after it opens the modem's result.
  EXPECT_NE(trace.find("ATDT5551234\\r\\r\\nCONNECT"), std::string::npos) << trace;
  EXPECT_NE(trace.find("ModemSend: Port " + std::to_string(handle_) + ": +++"), std::string::npos);

  // The modem is back in command mode and takes the next call.
  ModemTerm(modem_, handle_);
  // Cleared so that TearDown does not close the old port a second time if the next open fails.
  handle_ = 0;
  OpenPort();
  EXPECT_EQ(ModemDial(modem_, handle_, script, "5551234", 0), 0);
  EXPECT_EQ(ModemHangup(modem_, handle_, script), 0);
}

INSTANTIATE_TEST_SUITE_P(Kit, KitDialTest,
                         ::testing::Values("Generic", "Att", "Microcom", "Telebit"));

TEST_F(PagesimTest, ResultsWithBit7SetStillConnect) {
  StartModem({"--high-bit", "--char-delay", "2", "--rate", "2400"});
  ModemScript script;
  std::string name = "Generic";
  ASSERT_EQ(ModemScriptLoad(&name, &script, KitDirectory(), modem_.log), 0);
  OpenPort();
  ASSERT_EQ(ModemDial(modem_, handle_, script, "5551234", 1), 0);
  // The search is for plain characters, so a result traced with bit 7 still set would not match.
  // The 2400 comes from --rate.
  EXPECT_NE(ModemTraceContents(modem_.trace).find("CONNECT 2400\\r"), std::string::npos);
  EXPECT_EQ(ModemHangup(modem_, handle_, script), 0);
}

TEST_F(PagesimTest, NoiseBetweenTheCharactersOfAResultIsNoResult) {
  StartModem({"--noise", "#"});
  // Declared before the ScopedClock that refers to it, so it is destroyed after it.
  FastClock fast;
  os::ScopedClock scoped(fast);
  ModemScript script;
  std::string name = "Generic";
  ASSERT_EQ(ModemScriptLoad(&name, &script, KitDirectory(), modem_.log), 0);
  OpenPort();
  std::string said;
  EXPECT_EQ(ModemDial(modem_, handle_, script, "5551234", 1, &said), kMsgNoConnect);
  EXPECT_EQ(said, "no OK to ATZ");
  // The noise splits the answer OK into O#K#, which the dialogue must not take for OK; the dial
  // therefore fails at ATZ, before any number is dialled.
  EXPECT_NE(ModemTraceContents(modem_.trace).find("O#K#"), std::string::npos);
}

TEST_F(PagesimTest, ABusyLineEndsTheDialAtOnce) {
  StartModem({"--dial-result", "BUSY", "--connect-delay", "200"});
  ModemScript script;
  std::string name = "Generic";
  ASSERT_EQ(ModemScriptLoad(&name, &script, KitDirectory(), modem_.log), 0);
  OpenPort();
  std::string said;
  // No fast clock is installed here, so the limit below is in real time.
  const uint64_t start = os::SystemClock().Millis();
  EXPECT_EQ(ModemDial(modem_, handle_, script, "5551234", 0, &said), kMsgNoConnect);
  EXPECT_EQ(said, "BUSY");
  // DTR, the set-up and the result: nothing like the 60 s wait for CONNECT.
  EXPECT_LT(os::SystemClock().Millis() - start, 10'000u);
  EXPECT_EQ(ModemHangup(modem_, handle_, script), 0);
}

TEST_F(PagesimTest, ModemThatNeverAnswersEndsWithNoConnectAfterTheWaits) {
  StartModem({"--no-answer"});
  FastClock fast;
  os::ScopedClock scoped(fast);
  ModemScript script;
  std::string name = "Generic";
  ASSERT_EQ(ModemScriptLoad(&name, &script, KitDirectory(), modem_.log), 0);
  OpenPort();
  // Both readings come from the fast clock: the 61,000 ms expected below take about 6.1 real
  // seconds.
  uint64_t start = fast.Millis();
  EXPECT_EQ(ModemDial(modem_, handle_, script, "5551234", 0), kMsgNoConnect);
  uint64_t elapsed = fast.Millis() - start;
  // One second for DTR, the set-up, sixty seconds for CONNECT, and at most
  // one short read beyond the deadline.
  EXPECT_GE(elapsed, 61'000u);
  // The 8,000 ms of slack are only 0.8 s of real time.
  EXPECT_LE(elapsed, 61'000u + 8'000u);
  EXPECT_EQ(ModemPacingDelay(modem_.trace), kDialPacingDelay);
  std::string trace = ModemTraceContents(modem_.trace);
  EXPECT_NE(trace.find("ModemMatch: incomplete: 60000 ticks."), std::string::npos);
  // The hang-up after a failed dial: the modem aborted the dial on the
  // first key and answers the hang-up command.
  EXPECT_EQ(ModemHangup(modem_, handle_, script), 0);
}

}  // namespace
}  // namespace gateway

// The pause and the waiting-key test on a real terminal (a pseudo-terminal)
// and with standard input from a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "installer/toolkit/console.h"
#include "installer/toolkit/waits.h"
#include "os/clock.h"
#include "os/fake_clock.h"
#include "os/test_support.h"

namespace installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A child process on a pseudo-terminal, and what it wrote.
class PtyChild {
 public:
  // Runs body in a child whose standard streams are the terminal.
  template <typename Body>
  explicit PtyChild(Body body) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      int status = body();
      std::fflush(stdout);
      ::_exit(status);
    }
    slave_ = pid_ > 0 ? ::open(::ptsname(master_), O_RDWR | O_NOCTTY) : -1;
  }
  ~PtyChild() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0 && slave_ >= 0; }

  // Reads output until it holds text (or ten seconds pass).
  bool ReadUntil(const std::string& text) {
    for (int i = 0; i < 1000 && output_.find(text) == std::string::npos; ++i) {
      if (ReadSome(10) < 0) break;
    }
    return output_.find(text) != std::string::npos;
  }

  // Waits until the child's terminal has echo and line mode off.
  bool WaitForKeyMode() {
    for (int i = 0; i < 1000; ++i) {
      termios t;
      if (::tcgetattr(slave_, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == 0) return true;
      ::usleep(10'000);
    }
    return false;
  }

  void Type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // Reads the rest of the output and gives the exit status.
  int Finish() {
    ::close(slave_);
    slave_ = -1;
    while (ReadSome(10'000) > 0) {
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      // Still running after ten silent seconds: it hangs.
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return output_; }

 private:
  // 1 when output came, 0 when none came in time, -1 when the child has
  // closed the terminal.
  int ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready == 0) return 0;
    if (ready < 0) return -1;
    char buf[256];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) return -1;
    output_.append(buf, static_cast<size_t>(n));
    return 1;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

// 0 when the terminal is back in line mode with echo.
int TerminalRestored() {
  termios t;
  return ::tcgetattr(0, &t) == 0 && (t.c_lflag & (ECHO | ICANON)) == (ECHO | ICANON) ? 0 : 3;
}

TEST(TerminalTest, PressAnyKeyTakesAKeyWithoutEcho) {
  PtyChild child([] {
    PressAnyKey();
    std::printf("|");
    std::fflush(stdout);
    return TerminalRestored();
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("continue..."));
  ASSERT_TRUE(child.WaitForKeyMode());
  child.Type("x");
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(child.output(), "Press any key to continue...\r                            \r|");
}

TEST(TerminalTest, PressAnyKeyTakesTheWholeSequenceOfAnArrowKey) {
  PtyChild child([] {
    PressAnyKey();
    char line[kLineBufferSize];
    if (!ReadLine(line)) return 6;
    std::printf("[%s]", line);
    std::fflush(stdout);
    return TerminalRestored();
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("continue..."));
  ASSERT_TRUE(child.WaitForKeyMode());
  child.Type("\x1b[A");
  ASSERT_TRUE(child.ReadUntil("continue...\r                            \r"));
  child.Type("n\n");
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(child.output(), "Press any key to continue...\r                            \rn\r\n[n]");
}

TEST(TerminalTest, ReadLineShowsThePromptAndEchoesTheLine) {
  PtyChild child([] {
    std::printf("\tNEW Path: ");
    char line[kLineBufferSize];
    if (!ReadLine(line)) return 6;
    std::printf("[%s]", line);
    return 0;
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("NEW Path: "));
  child.Type("/opt/kivra\n");
  EXPECT_EQ(child.Finish(), 0);
  // The terminal echoes the typed line (its line end as CR LF).
  EXPECT_EQ(child.output(), "\tNEW Path: /opt/kivra\r\n[/opt/kivra]");
}

TEST(TerminalTest, KeyPressedTakesAWaitingKeyWithoutEcho) {
  PtyChild child([] {
    if (KeyPressed() != 0) return 4;
    std::printf("waiting");
    std::fflush(stdout);
    // Returns within one sweep of the key.
    if (AttentionWait(60, kPatternSweep) != 0) return 5;
    int again = KeyPressed();
    std::printf("|%d|", again);
    std::fflush(stdout);
    return TerminalRestored();
  });
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("waiting"));
  ASSERT_TRUE(child.WaitForKeyMode());
  child.Type("k");
  EXPECT_EQ(child.Finish(), 0);
  EXPECT_EQ(child.output(), "waiting|0|");
}

TEST(PipedInputTest, KeysAndLinesShareTheStream) {
  os::PipedStdin input;
  ASSERT_TRUE(input.Write("ab\r\nrest\n"));
  input.CloseWriter();
  CaptureStdout();
  EXPECT_EQ(PressAnyKey(), 0);
  std::fflush(stdout);
  EXPECT_EQ(GetCapturedStdout(), "Press any key to continue...\r                            \r");
  char line[kLineBufferSize];
  ASSERT_TRUE(ReadLine(line));
  EXPECT_STREQ(line, "b");
  ASSERT_TRUE(ReadLine(line));
  EXPECT_STREQ(line, "rest");
  EXPECT_FALSE(ReadLine(line));
  // At the end of input the pause does not hang.
  CaptureStdout();
  EXPECT_EQ(PressAnyKey(), 0);
  GetCapturedStdout();
}

TEST(PipedInputTest, KeyPressedSeesOnlyBytesThatAreThere) {
  os::FakeClock clock;
  os::ScopedClock scoped(clock);
  os::PipedStdin input;
  EXPECT_EQ(KeyPressed(), 0);
  ASSERT_TRUE(input.Write("q"));
  EXPECT_EQ(KeyPressed(), 1);
  EXPECT_EQ(clock.slept(), 1000u);
  input.CloseWriter();
  EXPECT_EQ(KeyPressed(), 0);  // the end of input is no key
}

}  // namespace
}  // namespace installer

// The installed gateway under the server: the read-me on a terminal, and
// kserver running the installed $Vorpex.EXE.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "installer/steps/install_e2e_support.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testing::Background;
using testing::FakeModemPort;
using testing::Lines;
using testing::ProgramRun;
using testing::Quote;
using testing::RunShell;
using testing::SetupServer;
using testing::WaitForText;

const std::string kKit = KIVRA_KIT_DIR;
constexpr const char* kPause = "Press any key to continue...";

// Holds one detached tmux session that runs a command on a real terminal, so that a test can type
// keys and read the screen. Its socket lies in the test's own directory, which keeps the session
// apart from other tmux servers. Declare it after the SetupServer: it is then destroyed first,
// while the socket still exists.
class Tmux {
 public:
  Tmux(const std::string& dir, const std::string& command)
      : socket_(Quote(dir + "/tmux.sock")) {
    // The sleep keeps the session open after the command ends, so that its last output can still
    // be captured.
    ProgramRun run = RunShell("tmux -S " + socket_ + " new-session -d -x 100 -y 50 " +
                              Quote(command + "; sleep 600"));
    EXPECT_EQ(run.status, 0) << run.err;
  }
  ~Tmux() { (void)RunShell("tmux -S " + socket_ + " kill-server"); }
  void Keys(const std::string& keys) {
    // The keys are not quoted, so the shell splits them into separate tmux keys: "y Enter" types y
    // and then the Enter key.
    EXPECT_EQ(RunShell("tmux -S " + socket_ + " send-keys " + keys).status, 0);
  }
  std::vector<std::string> Screen() {
    // "-S -" starts the capture at the beginning of the scroll history, so lines that have left
    // the visible 50 rows are still found.
    return Lines(RunShell("tmux -S " + socket_ + " capture-pane -p -S -").out);
  }
  // Waits until the screen shows `count` lines holding `text`.
  std::vector<std::string> WaitFor(const std::string& text, int count) {
    // 200 tries with 50 ms between them give about ten seconds, plus the time the tmux calls take.
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> screen = Screen();
      int seen = 0;
      // Counts lines, not occurrences: a line that holds the text twice adds one.
      for (const std::string& line : screen) seen += line.find(text) != std::string::npos ? 1 : 0;
      if (seen >= count) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The failure is recorded without ending the test; the caller goes on with whatever the screen
    // shows now.
    ADD_FAILURE() << "no " << count << " lines of \"" << text << "\"";
    return Screen();
  }

 private:
  std::string socket_;
};

// The lines the screen shows after the line starting with `after`, up to
// the line starting with `until` (whose index is stored in *end).
std::vector<std::string> Between(const std::vector<std::string>& screen, size_t start,
                                 const std::string& until, size_t* end) {
  // When no line starts with `until`, the rest of the screen is returned and *end is
  // screen.size().
  std::vector<std::string> lines;
  size_t at = start;
  while (at < screen.size() && !screen[at].starts_with(until)) lines.push_back(screen[at++]);
  *end = at;
  return lines;
}

TEST(InstallOnATerminal, TheReadMeComesPageByPage) {
  SetupServer server;
  std::vector<std::string> readme;
  {
    std::ifstream in(kKit + "/ReadMe.1ST");
    for (std::string line; std::getline(in, line);) readme.push_back(line);
  }
  // The comparisons below take the first 22 and the first 45 lines by iterator, which a shorter
  // file would not allow.
  ASSERT_GT(readme.size(), 45u);
  // KIVRA_INI is removed and the server's directory comes first in PATH, so install meets this
  // server and not one from the tester's environment.
  Tmux tmux(server.dir(), "cd " + Quote(kKit) + " && env -u KIVRA_INI PATH=" +
                              Quote(server.srv() + ":/usr/bin:/bin") + " ./install.exe");
  tmux.WaitFor("Enter (Y)es or (N)o:", 1);
  tmux.Keys("y Enter");
  std::vector<std::string> screen = tmux.WaitFor(kPause, 1);
  size_t start = 0;
  while (start < screen.size() && !screen[start].starts_with("Displaying contents of: ")) ++start;
  ASSERT_LT(start, screen.size());
  EXPECT_EQ(screen[start], "Displaying contents of: " + kKit + "/ReadMe.1ST");
  size_t end = 0;
  EXPECT_EQ(Between(screen, start + 1, kPause, &end),
            std::vector<std::string>(readme.begin(), readme.begin() + 22));

  // The second page adds 23 lines, 22 + 23 = 45. Between stops at the first line that starts with
  // the prompt, so 45 lines come back only when the first prompt has gone from the screen.
  tmux.Keys("x");
  screen = tmux.WaitFor(kPause, 1);
  // The wait above may be satisfied by the old prompt before the key has taken effect, so the
  // screen is read again until the longer text is there.
  for (int i = 0; i < 200 && Between(screen, start + 1, kPause, &end).size() < 45; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screen = tmux.Screen();
  }
  EXPECT_EQ(Between(screen, start + 1, kPause, &end),
            std::vector<std::string>(readme.begin(), readme.begin() + 45));
  // Three more pages and the pause at the end, then No to the correction.
  for (int i = 0; i < 4; ++i) {
    // Waiting for the prompt's text could match the previous pause, so a fixed delay gives each
    // page time to appear before the next key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.Keys("x");
  }
  tmux.WaitFor("Do you wish to correct this information?", 1);
  tmux.Keys("n Enter");
  tmux.WaitFor("The Tarsk Kivra Pager Gateway was installed correctly", 1);
}

// Ends install in three ways while it waits at the first pause of the read-me, then looks at the
// terminal settings that the surrounding shell finds.
TEST(InstallOnATerminal, EndedAtAPauseItLeavesTheTerminalAsItFoundIt) {
  struct Case {
    const char* how;
    int signal;  // sent to install, or 0 for Ctrl-C typed at the terminal
  } cases[] = {{"Ctrl-C", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    SetupServer server;
    // A plain shell that goes on after install ends and records the
    // terminal's settings (the trap keeps Ctrl-C from ending it).
    const std::string script = server.dir() + "/run.sh";
    // exec keeps the process id of the inner shell, so the number in "pid" is install's own. The
    // settings go to stty.tmp first and are then renamed, so "stty" is complete from the moment it
    // exists.
    std::ofstream(script) << "trap 'echo' INT\n"
                          << "cd " << Quote(kKit) << " || exit 1\n"
                          << "sh -c 'echo $$ > " << server.dir() << "/pid; exec ./install.exe'\n"
                          << "stty -a > " << server.dir() << "/stty.tmp\n"
                          << "mv " << server.dir() << "/stty.tmp " << server.dir() << "/stty\n";
    Tmux tmux(server.dir(), "sh " + Quote(script));
    tmux.WaitFor("Enter (Y)es or (N)o:", 1);
    tmux.Keys("y Enter");
    tmux.WaitFor(kPause, 1);
    if (c.signal == 0) {
      // This one is typed as a key and passes through the terminal; the other two signals go
      // straight to the process.
      tmux.Keys("C-c");
    } else {
      std::ifstream in(server.dir() + "/pid");
      pid_t pid = 0;
      ASSERT_TRUE(in >> pid);
      ASSERT_EQ(::kill(pid, c.signal), 0);
    }
    // This only waits for the file: "-echo" holds "echo" too, so the settings themselves are
    // judged below.
    ASSERT_TRUE(WaitForText(server.dir() + "/stty", "echo", 10));
    std::ifstream in(server.dir() + "/stty");
    std::string settings((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* flag : {"icanon", "echo"}) {
      EXPECT_NE(settings.find(std::string(" ") + flag), std::string::npos) << flag;
      // The space at the end keeps a flag such as -echonl from being taken for -echo.
      EXPECT_EQ(settings.find(std::string(" -") + flag + " "), std::string::npos) << settings;
    }
  }
}

TEST(InstalledGateway, RunsUnderTheServerAndStopsWithIt) {
  SetupServer server;
  // The answers are no to the read-me and no to the correction.
  ASSERT_EQ(server.Install("n\nn\n").status, 0);
  // Created before kserver is started and destroyed after it has stopped, so the port is there for
  // the server's whole run.
  FakeModemPort port(server.dir() + "/dev", "COM1");
  fs::create_directories(server.dir() + "/lock");
  ::setenv("KIVRA_INI", (server.srv() + "/kivra.ini").c_str(), 1);
  ::setenv("KIVRA_LOCK_DIR", (server.dir() + "/lock").c_str(), 1);
  ::setenv("KIVRA_DEVICE_DIR", (server.dir() + "/dev").c_str(), 1);
  ::setenv("KIVRA_UUCP_LOCK_DIR", (server.dir() + "/lock").c_str(), 1);

  server.Kivra({"design", "refresh", "NAMES"});
  // The command's output, without its line ends, becomes the --parent argument of the next
  // document.
  std::string gateway = server.Kivra({"doc", "create", "NAMES", "--form",
                                      "Pager Gateway Settings", "PagerServer=Hub",
                                      "PagerAdmin=Pat Admin"});
  while (!gateway.empty() && gateway.back() == '\n') gateway.pop_back();
  // The form's own line (7E1) on the pseudo-terminal that stands for COM1:
  // the driver makes the parity where the terminal cannot.
  server.Kivra({"doc", "create", "NAMES", "--form", "Pager Svc Settings (PageNet)", "--parent",
                gateway, "PagerDomain=sky.pager", "PagerMailFile=sky.box", "PagerPhone=5551234"});

  const std::string log = server.data() + "/kivra.log";
  {
    // The inner block ends the server's life before its closing log lines are checked and the
    // environment is cleared. The program inherits the variables set above through fork and exec.
    Background kserver(server.srv() + "/kserver.exe", server.dir() + "/kserver.out");
    EXPECT_TRUE(WaitForText(log, "Task VORPEX started: " + server.srv() + "/$Vorpex.EXE", 30));
    EXPECT_TRUE(WaitForText(log, "VORPEX: Service sky.pager loaded", 30));
    // Status 0 means that kserver ended by exiting normally after SIGTERM; a death by the signal
    // or a timeout would give -1.
    EXPECT_EQ(kserver.Stop(60), 0);
  }
  // The process has already ended here, so one second is enough: nothing more is going to be
  // written by it.
  EXPECT_TRUE(WaitForText(log, "VORPEX: Service sky.pager unloaded", 1));
  EXPECT_TRUE(WaitForText(log, "VORPEX: Pager Gateway Version 1.12 shutdown", 1));
  ::unsetenv("KIVRA_INI");
  ::unsetenv("KIVRA_LOCK_DIR");
  ::unsetenv("KIVRA_DEVICE_DIR");
  ::unsetenv("KIVRA_UUCP_LOCK_DIR");
}

}  // namespace
}  // namespace installer

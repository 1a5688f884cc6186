// An independent TAP client against pagesim: HylaFAX's pagesend (Debian
// package hylafax-server) sends a page through pagesim's modem to its
// paging company, from a spool directory of the test's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/pagesim/pagesim_process.h"

namespace pagesim_test {
namespace {

namespace fs = std::filesystem;

// The program itself; /usr/sbin/pagesend is a wrapper that mounts the
// system's configuration into the system's spool first.
constexpr const char* kPagesend = "/usr/lib/hylafax/bin/pagesend";
// pagesend's exit status for a job completed successfully (pagesend(8)).
constexpr int kSendDone = 2;
constexpr auto kPagesendLimit = std::chrono::seconds(60);

// The modem's configuration (hylafax-config(5)): a pseudo-terminal takes no
// 7-bit frames, so the line is 8N1 (pagesim's default too), and the resets
// need no pauses.
constexpr const char* kModemConfig =
    "ModemRate: 9600\n"
    "ModemFlowControl: none\n"
    "PagerTTYParity: none\n"
    "ModemResetDelay: 0\n"
    "ModemSoftResetCmdDelay: 0\n"
    "ModemDTRDropDelay: 0\n"
    "IXOIDProbe: 1\n"
    "SessionTracing: 0xFFF\n"
    "ServerTracing: 0\n";

// A pager job (sendq(5)): the PIN as "page", the text in a document.
constexpr const char* kJob =
    "jobid:1\n"
    "groupid:1\n"
    "jobtype:pager\n"
    "number:5551234\n"
    "external:5551234\n"
    "state:6\n"
    "modem:any\n"
    "client:localhost\n"
    "owner:pat\n"
    "mailaddr:pat@localhost\n"
    "sender:Pat Admin\n"
    "maxtries:1\n"
    "maxdials:1\n"
    "page:0::5550001\n"
    "data:0::docq/page1.txt\n";

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// pagesend opens its modem as root (it raises its effective user to 0).
// Without root it runs in a user namespace of its own where the caller is
// root; nothing when neither can be had.
std::optional<std::vector<std::string>> Runner() {
  if (::geteuid() == 0) return std::vector<std::string>{};
  std::vector<std::string> unshare{"unshare", "--user", "--map-root-user"};
  if (std::system("unshare --user --map-root-user true >/dev/null 2>&1") == 0) return unshare;
  return std::nullopt;
}

// Runs the command in dir with its output to outFile; its exit status, or
// -1 when it had to be killed after kPagesendLimit.
int RunIn(const fs::path& dir, std::vector<std::string> command, const fs::path& outFile) {
  std::vector<char*> argv;
  for (std::string& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* out = std::fopen(outFile.c_str(), "w");
    if (out == nullptr || ::chdir(dir.c_str()) != 0) _exit(127);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(out), 2);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + kPagesendLimit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What pagesend wrote: its output and its session logs.
std::string Logs(const fs::path& spool) {
  std::string text = ReadFile(spool / "pagesend.out");
  for (const auto& entry : fs::directory_iterator(spool / "log")) {
    text += "--- " + entry.path().filename().string() + "\n" + ReadFile(entry.path());
  }
  return text;
}

TEST(HylafaxPagesendTest, SendsAPageThroughPagesimsModem) {
  if (::access(kPagesend, X_OK) != 0) {
    GTEST_SKIP() << kPagesend << " is not installed (Debian package hylafax-server)";
  }
  std::optional<std::vector<std::string>> runner = Runner();
  if (!runner) {
    GTEST_SKIP() << "pagesend must open the modem as root: not root, and no user namespace "
                    "(unshare --user --map-root-user) to be root in";
  }
  // pagesend names a modem by its path with "/" as "_", so the scratch path
  // must hold no "_".
  const char* tmp = std::getenv("TMPDIR");
  bool tmpUsable = tmp != nullptr && *tmp == '/' && std::string(tmp).find('_') == std::string::npos;
  ScratchDir dir(tmpUsable ? tmp : "/tmp");
  ASSERT_EQ(dir.path().find('_'), std::string::npos) << dir.path();

  fs::path spool = fs::path(dir.path()) / "spool";
  for (const char* sub : {"etc", "sendq", "docq", "log", "status", "info", "dev"}) {
    fs::create_directories(spool / sub);
  }
  std::string pages = dir.path() + "/pages.jsonl";
  PagesimProcess sim({"--device-dir", (spool / "dev").string(), "--port", "ttyP0",
                      "--connect-delay", "100", "--company", "--pages", pages});
  ASSERT_TRUE(sim.ready());
  std::string device = sim.where();
  std::string deviceId = device;
  std::replace(deviceId.begin(), deviceId.end(), '/', '_');

  WriteFile(spool / "etc" / ("config." + deviceId), kModemConfig);
  WriteFile(spool / "sendq/q1", kJob);
  WriteFile(spool / "docq/page1.txt", "Disk full on host7");

  std::vector<std::string> command = *runner;
  command.insert(command.end(), {kPagesend, "-m", deviceId, "sendq/q1"});
  int status = RunIn(spool, command, spool / "pagesend.out");
  EXPECT_EQ(status, kSendDone) << Logs(spool);
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(ReadFile(pages).rfind("{\"pin\":\"5550001\",\"text\":\"Disk full on host7\",", 0), 0u)
      << ReadFile(pages) << Logs(spool);
}

}  // namespace
}  // namespace pagesim_test

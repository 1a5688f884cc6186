// Symbolic links planted at the names of the files the system writes: the
// page log, the address book, a service's mail file, a person's mail file,
// the scan journal, the gateway's status file, the modem trace, and the
// address book the installer expands. What a link points at stays as it
// was, and the program refuses or says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gateway/testing/e2e_support.h"
#include "os/test_support.h"
#include "tools/faults/fault_site.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using gateway::testing::RunTool;

const char kKept[] = "a file of someone else's\n";

// A file outside the server, and a link to it at `at`; gives the file.
std::string PlantLink(const std::string& scratch, const std::string& at) {
  const std::string target = scratch + "/target-" + fs::path(at).filename().string();
  os::WriteFile(target, kKept);
  fs::create_directories(fs::path(at).parent_path());
  fs::create_symlink(target, at);
  return target;
}

// The gateway's log lines that hold `part`.
std::vector<std::string> LinesWith(const FaultSite& site, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : site.GatewayLines()) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The files vorpex makes at its start or first pass: a link there makes it
// refuse to start, and says which file.
struct StartCase {
  const char* name;
  const char* file;  // in the data directory
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class LinkAtAGatewayFile : public ::testing::TestWithParam<StartCase> {};

TEST_P(LinkAtAGatewayFile, IsNotWrittenThroughAndTheGatewaySaysSo) {
  FaultSite site;
  const std::string target = PlantLink(site.dir(), site.data() + "/" + GetParam().file);
  site.StartCompany();
  site.SendEach({"701"});
  auto gateway = site.StartGateway();
  // It refuses to start, or runs on without the file and says so.
  const int status = gateway->WaitForExit(8);
  if (status == -1) {
    EXPECT_EQ(gateway->Stop(), 0);
  }
  const std::vector<std::string> told = LinesWith(site, GetParam().file);
  std::printf("link at %s: exit %d\n%s", GetParam().file, status,
              Joined(site.GatewayLines()).c_str());
  EXPECT_EQ(os::ReadFile(target), kKept);
  EXPECT_TRUE(fs::is_symlink(site.data() + "/" + GetParam().file));
  EXPECT_FALSE(told.empty()) << "nothing said of " << GetParam().file;
  // Nothing was told delivered that the company did not record.
  EXPECT_TRUE(NothingLost(site.Count({"701"})));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkAtAGatewayFile,
                         ::testing::Values(StartCase{"ScanJournal", "PGWSCAN.JNL"},
                                           StartCase{"PageLog", "PageLog.kvd"},
                                           StartCase{"ServiceMailFile", "sky.box"}),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
  return std::string(info.param.name);
});

// The router delivers the sender's reports into a mail file it makes: a
// link there is not written through.
TEST(Links, APersonsMailFileIsNotWrittenThrough) {
  FaultSite site;
  const std::string target = PlantLink(site.dir(), site.data() + "/ann.box");
  site.StartCompany();
  site.SendEach({"711"});
  ASSERT_TRUE(site.RunUntilEmpty());
  const gateway::testing::ToolResult routed = RunTool({BinDir() + "/kivra", "route"});
  std::printf("route: exit %d\n%s\n", routed.exitStatus, routed.output.c_str());
  EXPECT_EQ(os::ReadFile(target), kKept);
  EXPECT_TRUE(fs::is_symlink(site.data() + "/ann.box"));
  EXPECT_NE(routed.output.find("ann.box"), std::string::npos) << routed.output;
}

// `kivra setup` makes the address book, and a server only in a new or
// empty directory: a link planted at the address book's name is refused
// with the directory.
TEST(Links, TheAddressBookOfANewServerIsNotWrittenThrough) {
  const os::TempDir scratch("faults-links");
  const std::string target = PlantLink(scratch.path(), scratch / "srv/data/names.kvd");
  unsetenv("KIVRA_INI");
  const gateway::testing::ToolResult setup =
      RunTool({BinDir() + "/kivra", "setup", scratch / "srv"});
  EXPECT_NE(setup.exitStatus, 0);
  EXPECT_EQ(os::ReadFile(target), kKept);
}

// The gateway's status line goes to .tasks/PID-N.task through a temporary
// file: links at both names, made by the process before it becomes vorpex
// (so with vorpex's process id), are not written through.
TEST(Links, TheGatewaysStatusFileIsNotWrittenThrough) {
  FaultSite site;
  const std::string tasks = site.data() + "/.tasks";
  fs::create_directories(tasks);
  const std::string target = site.dir() + "/target-status";
  os::WriteFile(target, kKept);
  std::string plant;
  for (int handle = 1; handle <= 4; ++handle) {
    const std::string name = tasks + "/$$-" + std::to_string(handle) + ".task";
    plant +=
        "ln -s '" + target + "' \"" + name + "\"; ln -s '" + target + "' \"" + name + ".tmp\"; ";
  }
  site.StartCompany();
  site.SendEach({"721"});
  const pid_t gateway =
      Spawn({"/bin/sh", "-c", plant + "exec '" + BinDir() + "/vorpex'"}, site.data());
  EXPECT_TRUE(WaitFor([&] { return site.MailFileEmpty(); }));
  ::kill(gateway, SIGTERM);
  int status = -1;
  ::waitpid(gateway, &status, 0);
  EXPECT_EQ(os::ReadFile(target), kKept);
  EXPECT_TRUE(Settled(site.Count({"721"}), Want::kDelivered));
}

// The modem trace (~PGDEBUG.TMP, with PagerMDMDebug) of each call.
TEST(Links, TheModemTraceIsNotWrittenThrough) {
  FaultSite site({}, {"PagerMDMDebug=YES"});
  const std::string target = PlantLink(site.dir(), site.data() + "/~PGDEBUG.TMP");
  site.StartCompany();
  site.SendEach({"731"});
  ASSERT_TRUE(site.RunUntilEmpty());
  EXPECT_EQ(os::ReadFile(target), kKept);
  EXPECT_TRUE(NothingLost(site.Count({"731"})));
}

// The installer expands PageDoc.KVZ into PageDoc.KVD in the data
// directory: the expanded document takes the link's place, and what the
// link pointed at stays as it was.
TEST(Links, TheInstallersExpandedDocumentIsNotWrittenThrough) {
  FaultSite site;
  const std::string expanded = site.data() + "/PageDoc.KVD";
  const std::string target = PlantLink(site.dir(), expanded);
  const std::string srv = site.dir() + "/srv";
  const gateway::testing::ToolResult run =
      RunTool({"/bin/sh", "-c",
               "cd '" KIVRA_KIT_DIR "' && env -u KIVRA_INI PATH='" + srv +
                   ":/usr/bin:/bin' ./install.exe 2>&1 <<'EOF'\nn\nn\nEOF\n"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(os::ReadFile(target), kKept);
  EXPECT_FALSE(fs::is_symlink(expanded));
  EXPECT_NE(site.Kivra({"design", "list", expanded}).find("Chapter"), std::string::npos);
}

}  // namespace
}  // namespace faults

#include "os/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "os/test_support.h"

namespace os {
namespace {

// Waits up to a few seconds for the child to end.
std::optional<ProcessExit> WaitFor(int pid) {
  for (int i = 0; i < 500; ++i) {
    if (auto exit = SystemProcesses().PollExit(); exit && exit->pid == pid) return exit;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

class ProcessTest : public ::testing::Test {
 protected:
  TempDir temp_;
  std::string dir_ = temp_.path();
};

TEST_F(ProcessTest, ChildRunsInItsDirectoryWithTheGivenEnvironment) {
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "echo \"$KIVRA_INI $0\" > out.txt; exit 3"};
  launch.argv0 = "task";
  launch.working_directory = dir_;
  launch.environment = {{"KIVRA_INI", "/some/kivra.ini"}};
  int pid = 0;
  ASSERT_EQ(SystemProcesses().Start(launch, &pid), 0);
  auto exit = WaitFor(pid);
  ASSERT_TRUE(exit.has_value());
  EXPECT_FALSE(exit->signaled);
  EXPECT_EQ(exit->code, 3);
  std::ifstream in(dir_ + "/out.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "/some/kivra.ini task\n");
}

TEST_F(ProcessTest, StartFailsForAMissingProgramOrDirectory) {
  int pid = 0;
  Launch missing;
  missing.program = dir_ + "/nothing";
  EXPECT_NE(SystemProcesses().Start(missing, &pid), 0);
  Launch badDir;
  badDir.program = "/bin/true";
  badDir.working_directory = dir_ + "/no/such/dir";
  EXPECT_NE(SystemProcesses().Start(badDir, &pid), 0);
  EXPECT_TRUE(IsExecutableFile("/bin/sh"));
  EXPECT_FALSE(IsExecutableFile(dir_));
}

TEST_F(ProcessTest, ChildGetsDefaultStopHandlingEvenWhenTheParentCatchesIt) {
  StopSignals stop;
  Launch launch;
  launch.program = "/bin/sleep";
  launch.args = {"30"};
  int pid = 0;
  ASSERT_EQ(SystemProcesses().Start(launch, &pid), 0);
  EXPECT_TRUE(SystemProcesses().Signal(pid, SIGTERM));
  auto exit = WaitFor(pid);
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->signaled);
  EXPECT_EQ(exit->code, SIGTERM);

  EXPECT_EQ(*StopSignals::flag(), 0);
  raise(SIGTERM);
  EXPECT_NE(*StopSignals::flag(), 0);
}

}  // namespace
}  // namespace os

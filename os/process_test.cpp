/*
 * Tests child processes by starting real shells and small programs through SystemProcesses() and
 * checking what they leave behind. The fixture's temporary directory can serve as the child's
 * working directory, hold its output and marker files, or hold a lock file. The tests then poll
 * with a time limit, using WaitFor for an exit status and WaitForFile for a marker. StoppableTask
 * builds the child for tests that must know SIGTERM is caught before it is sent.
 */
#include "os/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "os/named_lock.h"
#include "os/test_support.h"

namespace os {
namespace {

// Waits up to a few seconds for the child to end.
std::optional<ProcessExit> WaitFor(int pid) {
  for (int i = 0; i < 500; ++i) {
    // An exit reported for another process is passed over and not kept. 500 rounds of 10 ms make
    // about 5 seconds.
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
  // With sh -c and no further argument, $0 is the shell's own argv[0], so one line of output shows
  // both the environment and argv0.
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
  // The program is an ordinary one here, so it is the directory that must make Start fail.
  badDir.working_directory = dir_ + "/no/such/dir";
  EXPECT_NE(SystemProcesses().Start(badDir, &pid), 0);
  EXPECT_TRUE(IsExecutableFile("/bin/sh"));
  // Directories usually carry execute bits too, so permission alone must not count.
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
  // If SIGTERM were not caught here, this would end the test program itself.
  raise(SIGTERM);
  EXPECT_NE(*StopSignals::flag(), 0);
}

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A task that says "ready" once it catches SIGTERM, and on SIGTERM notes
// it in `ended` and ends.
Launch StoppableTask(const std::string& dir) {
  Launch launch;
  launch.program = "/bin/sh";
  // The shell runs its trap only between commands, so the short sleep keeps the answer to SIGTERM
  // within about 0.05 seconds.
  launch.args = {"-c",
                 "trap 'echo stopped > ended; exit 0' TERM; echo > ready; "
                 "while :; do sleep 0.05; done"};
  launch.working_directory = dir;
  return launch;
}

TEST_F(ProcessTest, ChildGetsItsSignalWhenTheStarterIsKilled) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The starter: a process of its own that starts the task, tells its
  // process number and waits to be killed.
  pid_t starter = fork();
  if (starter == 0) {
    Launch launch = StoppableTask(dir_);
    launch.parent_death_signal = SIGTERM;
    int pid = 0;
    if (SystemProcesses().Start(launch, &pid) != 0) _exit(1);
    (void)!write(pipeFds[1], &pid, sizeof pid);
    pause();
    _exit(0);
  }
  int task = 0;
  ASSERT_EQ(read(pipeFds[0], &task, sizeof task), static_cast<ssize_t>(sizeof task));
  // A SIGTERM that came before the trap was set would end the shell without writing `ended`.
  ASSERT_TRUE(WaitForFile(dir_ + "/ready"));
  // SIGKILL cannot be caught, so the starter has no chance to pass a signal on; the task's SIGTERM
  // has to come from parent_death_signal.
  ASSERT_EQ(kill(starter, SIGKILL), 0);
  ASSERT_EQ(waitpid(starter, nullptr, 0), starter);
  EXPECT_TRUE(WaitForFile(dir_ + "/ended"));
  kill(task, SIGKILL);  // in case it lived on
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST_F(ProcessTest, ChildHoldsAnInheritedLockUntilItEnds) {
  std::unique_ptr<NamedLock> lock;
  ASSERT_EQ(NamedLock::AcquireFile(dir_ + "/.lock", &lock), 0);
  Launch launch = StoppableTask(dir_);
  launch.inherited_fds = {lock->fd()};
  int pid = 0;
  ASSERT_EQ(SystemProcesses().Start(launch, &pid), 0);
  ASSERT_TRUE(WaitForFile(dir_ + "/ready"));
  // Gives up the parent's own hold, so that only the child's inherited descriptor keeps the lock.
  lock.reset();
  auto tryLock = [&] {
    std::unique_ptr<NamedLock> other;
    return NamedLock::AcquireFile(dir_ + "/.lock", &other);
  };
  EXPECT_EQ(tryLock(), 183);
  ASSERT_TRUE(SystemProcesses().Signal(pid, SIGTERM));
  // The child must have ended before the next try, since its descriptor is closed only then.
  ASSERT_TRUE(WaitFor(pid).has_value());
  EXPECT_EQ(tryLock(), 0);
}

}  // namespace
}  // namespace os

/*
 * Drives the real Server::Run against a simulated clock and simulated processes, so a grace period
 * of thirty seconds costs no real waiting. A test fills config_, schedules process ends and the
 * stop time, calls the fixture's Run, and then compares the log lines, signals and launches that
 * were recorded. The stop word is shared: the fixture owns it, the server reads it, and
 * FakeProcesses sets it when the clock reaches stop_at. Lock files and program files are real ones
 * inside a temporary installation.
 */
#include "tools/kserver/server.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "host/test_support.h"
#include "os/fake_clock.h"
#include "os/path.h"

namespace kserver {
namespace {

using Lines = std::vector<std::string>;

// Processes that exist only in the test: each ends when the test says so.
class FakeProcesses : public os::ProcessRunner {
 public:
  FakeProcesses(os::FakeClock& clock, volatile std::sig_atomic_t* stop) : clock_(clock), stop_(stop) {}

  // Pids count up from 100 in order of starting, so a test can schedule the end of pid 100 or 101
  // before the server has started anything.
  int Start(const os::Launch& launch, int* pid) override {
    started.push_back(launch);
    *pid = next_pid_++;
    return 0;
  }
  // Also serves as the timer for the stop request, because the server polls for exits in each
  // round of its loop. Gives one exit per call and nullopt once nothing more is due, which is what
  // ends the loop in CollectExits.
  std::optional<os::ProcessExit> PollExit() override {
    if (clock_.Millis() >= stop_at) *stop_ = 1;
    // The map is ordered by time, so the earliest end comes first; ends still in the future stay
    // queued.
    for (auto it = ends_.begin(); it != ends_.end(); ++it) {
      if (it->first <= clock_.Millis()) {
        os::ProcessExit exit = it->second;
        ends_.erase(it);
        return exit;
      }
    }
    return std::nullopt;
  }
  bool Signal(int pid, int signal) override {
    signals.emplace_back(pid, signal);
    // The end is queued at the current time, so the next poll reports it. With ignores_term set,
    // SIGTERM is only recorded and the process lives on until SIGKILL.
    if (signal == SIGKILL || !ignores_term) ends_.emplace(clock_.Millis(), os::ProcessExit{pid, true, signal});
    return true;
  }
  // The process ends by itself at `at` with `code`.
  void EndAt(uint64_t at, int pid, int code) { ends_.emplace(at, os::ProcessExit{pid, false, code}); }

  std::vector<os::Launch> started;
  std::vector<std::pair<int, int>> signals;
  bool ignores_term = false;
  // By default the clock does not set the stop word; a test then has to set it in another way, or
  // expect Run to return without it.
  uint64_t stop_at = UINT64_MAX;

 private:
  os::FakeClock& clock_;
  volatile std::sig_atomic_t* stop_;
  // Keyed by the time of the end; a multimap, since two processes may end in the same millisecond.
  std::multimap<uint64_t, os::ProcessExit> ends_;
  int next_pid_ = 100;
};

class ServerTest : public ::testing::Test {
 protected:
  // processes_ keeps a reference to clock_ and the address of stop_, which is why both are
  // declared ahead of it.
  ServerTest() : processes_(clock_, &stop_) {
    config_.server_name = "CN=Hub/O=Org";
    config_.ini_path = install_.ini();
    config_.data_dir = install_.data();
    config_.exe_dir = install_.dir();
    AddProgram("$Pager.EXE");
  }

  // The execute bits matter, since FindTaskProgram passes over files that are not executable. The
  // script itself is not run, because FakeProcesses only records the launch.
  void AddProgram(const std::string& name) {
    std::string path = os::JoinPath(install_.dir(), name);
    os::WriteFile(path, "#!/bin/sh\n");
    chmod(path.c_str(), 0755);
  }

  // The server lives only for this call, so its lock is released by the time the lines are
  // returned. The lambdas capture locals by reference, which holds for the same reason.
  Lines Run(int expected_status = 0) {
    Lines lines;
    Server server(config_, processes_, clock_, &stop_,
                  [&](HostLogLevel level, std::string_view line) {
                    lines.emplace_back(line);
                    // Keyed by the text, so a line logged twice keeps the level of its last
                    // occurrence.
                    levels_[std::string(line)] = level;
                    if (on_line_) on_line_(line);
                  },
                  [&](const host::RouteOptions&, host::RouteOutcome* outcome) -> HostStatus {
                    ++routes_;
                    // The first routing reports one line, the second fails as busy, and later ones
                    // succeed silently. Tests that compare the whole log depend on this sequence.
                    if (routes_ == 1) outcome->lines.push_back("Delivered something");
                    return routes_ == 2 ? kHostErrBusy : kHostOk;
                  });
    server.SetHangupFlag(&hangup_);
    EXPECT_EQ(server.Run(), expected_status);
    return lines;
  }

  // Holds the data directory's lock as another server would.
  std::unique_ptr<os::NamedLock> HoldServerLock() {
    // The caller owns the lock; resetting or dropping the pointer releases it.
    std::unique_ptr<os::NamedLock> lock;
    EXPECT_EQ(os::NamedLock::AcquireFile(install_.DataPath(".kserver.lock"), &lock), 0);
    return lock;
  }

  host::TempInstallation install_;
  os::FakeClock clock_{0};
  volatile std::sig_atomic_t stop_ = 0;
  FakeProcesses processes_;
  ServerConfig config_;
  int routes_ = 0;
  volatile std::sig_atomic_t hangup_ = 0;
  std::map<std::string, HostLogLevel> levels_;     // the level each line was logged at
  std::function<void(std::string_view)> on_line_;  // sees each line as it is logged
};

TEST_F(ServerTest, StartsTasksRoutesAndStopsThemOnRequest) {
  // One name for each path through StartTasks: the built-in router, a program found in spite of
  // its case, a name without a program, and a name with a slash.
  config_.tasks = {"Router", "PAGER", "Ghost", "../bin/sh"};
  config_.route_interval_ms = 5000;
  // Falls after the routing at 10000 and before the next at 15000. The busy result at 5000 must
  // not end the schedule, or the third routing would be missing.
  processes_.stop_at = 12000;
  Lines lines = Run();
  EXPECT_EQ(lines, (Lines{
                       "Server CN=Hub/O=Org starting",
                       "Task Router started",
                       "Task PAGER started: " + install_.dir() + "/$Pager.EXE (process 100)",
                       "Task Ghost not started: there is no program $Ghost.EXE or ghost in " +
                           install_.dir(),
                       "Task ../bin/sh not started: a task name cannot hold \"/\"",
                       "Router: Delivered something",
                       "Router: routing stopped: Database is in use by another process",
                       "Server stopping: asking the tasks to stop",
                       "Task PAGER ended (signal 15)",
                       "Task Router ended",
                       "Server stopped",
                   }));
  EXPECT_EQ(routes_, 3);  // at 0, 5 and 10 seconds
  ASSERT_EQ(processes_.started.size(), 1u);
  const os::Launch& launch = processes_.started[0];
  EXPECT_EQ(launch.working_directory, install_.data());
  EXPECT_EQ(launch.environment,
            (std::vector<std::pair<std::string, std::string>>{{"KIVRA_INI", install_.ini()}}));
  // Only the pager is signalled, because the router has no process.
  EXPECT_EQ(processes_.signals, (std::vector<std::pair<int, int>>{{100, SIGTERM}}));
  // The task ends with the server and holds the server's lock with it.
  EXPECT_EQ(launch.parent_death_signal, SIGTERM);
  EXPECT_EQ(launch.inherited_fds.size(), 1u);
}

TEST_F(ServerTest, TaskThatDoesNotStopIsKilledAfterThirtySeconds) {
  config_.tasks = {"Pager"};
  processes_.ignores_term = true;
  processes_.stop_at = 1000;
  Lines lines = Run();
  EXPECT_EQ(lines, (Lines{
                       "Server CN=Hub/O=Org starting",
                       "Task Pager started: " + install_.dir() + "/$Pager.EXE (process 100)",
                       "Server stopping: asking the tasks to stop",
                       "Task Pager did not stop within 30 seconds and was killed",
                       "Task Pager ended (signal 9)",
                       "Server stopped",
                   }));
  // The stop request at 1000 plus the default grace of 30000 ms gives 31000 as the earliest time
  // for the kill.
  EXPECT_GE(clock_.Millis(), 31000u);
  EXPECT_EQ(processes_.signals, (std::vector<std::pair<int, int>>{{100, SIGTERM}, {100, SIGKILL}}));
  EXPECT_EQ(routes_, 0);
}

TEST_F(ServerTest, TaskThatEndsByItselfIsLoggedAndNotRestarted) {
  AddProgram("helper");
  // There is no "$Helper.EXE", so the program is found through the lower-case form of the name.
  config_.tasks = {"Helper"};
  processes_.EndAt(2000, 100, 3);
  processes_.stop_at = 10000;
  Lines lines = Run();
  EXPECT_EQ(lines, (Lines{
                       "Server CN=Hub/O=Org starting",
                       "Task Helper started: " + install_.dir() + "/helper (process 100)",
                       "Task Helper ended (exit status 3)",
                       "Server stopping: asking the tasks to stop",
                       "Server stopped",
                   }));
  EXPECT_EQ(processes_.started.size(), 1u);
  // The task is gone from running_ long before the stop at 10000, so StopTasks has nobody to
  // signal.
  EXPECT_TRUE(processes_.signals.empty());
  // The journal can tell a failed task from one that ended well.
  EXPECT_EQ(levels_["Task Helper ended (exit status 3)"], kHostLogError);
  EXPECT_EQ(levels_["Server stopped"], kHostLogNotice);
}

TEST_F(ServerTest, TaskEndingWellIsInfoAndOneEndingBadlyIsAnError) {
  AddProgram("helper");
  config_.tasks = {"Pager", "Helper"};
  // The pids follow the order of config_.tasks: 100 is Pager, 101 is Helper.
  processes_.EndAt(1000, 100, 0);
  processes_.EndAt(2000, 101, 1);
  processes_.stop_at = 5000;
  Run();
  EXPECT_EQ(levels_["Task Pager ended (exit status 0)"], kHostLogInfo);
  EXPECT_EQ(levels_["Task Helper ended (exit status 1)"], kHostLogError);
}

TEST_F(ServerTest, HangupIsAnsweredWithALineInTheLog) {
  config_.tasks = {"Pager"};
  processes_.stop_at = 5000;
  on_line_ = [&](std::string_view line) {
    // The flag goes up while StartTasks is still running, so the first round of the main loop
    // answers it. A count of exactly one shows that the server cleared it.
    if (line.starts_with("Task Pager started")) hangup_ = 1;
  };
  Lines lines = Run();
  const std::string reopened = "Server log reopened: " + install_.data() + "/kivra.log";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), reopened), 1) << lines.size();
  EXPECT_EQ(hangup_, 0);
  // The task is not told: SIGHUP would stop it.
  EXPECT_EQ(processes_.signals, (std::vector<std::pair<int, int>>{{100, SIGTERM}}));
}

TEST_F(ServerTest, WaitsWhileTheDataDirectoryIsLockedAndStartsItsTasksAfterwards) {
  config_.tasks = {"Pager"};
  processes_.stop_at = 5000;
  std::unique_ptr<os::NamedLock> held = HoldServerLock();
  const std::string waiting = "Server waiting: another server, or a task of an earlier one, still "
                              "uses the data directory " + install_.data();
  // A value the callback would not store, so the check for 0 also proves that the callback ran.
  size_t startedWhileHeld = 99;
  on_line_ = [&](std::string_view line) {
    // Runs inside the server's own Log call, before its first retry. Once the lock is released
    // here, that retry succeeds, and the empty pointer keeps this block from running twice.
    if (line != waiting || !held) return;
    clock_.Advance(3000);
    startedWhileHeld = processes_.started.size();
    held.reset();  // the earlier server's last task ends
  };
  Lines lines = Run();
  EXPECT_EQ(startedWhileHeld, 0u);
  EXPECT_EQ(lines, (Lines{
                       "Server CN=Hub/O=Org starting",
                       waiting,
                       "Task Pager started: " + install_.dir() + "/$Pager.EXE (process 100)",
                       "Server stopping: asking the tasks to stop",
                       "Task Pager ended (signal 15)",
                       "Server stopped",
                   }));
  // Released again once the server has stopped.
  EXPECT_NE(HoldServerLock(), nullptr);
}

TEST_F(ServerTest, StopRequestWhileWaitingEndsTheServerWithoutTasks) {
  config_.tasks = {"Router", "Pager"};
  // Held until the test ends, so the stop word is the only way out of the wait.
  std::unique_ptr<os::NamedLock> held = HoldServerLock();
  on_line_ = [&](std::string_view line) {
    if (line.starts_with("Server waiting")) stop_ = 1;
  };
  Lines lines = Run();
  // Starting, waiting and stopped. There is no "Server stopping" line, because Run returns without
  // reaching StopTasks.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Server stopped");
  EXPECT_TRUE(processes_.started.empty());
  EXPECT_EQ(routes_, 0);
}

TEST_F(ServerTest, RefusedDataDirectoryLockEndsTheServer) {
  config_.tasks = {"Pager"};
  ASSERT_EQ(chmod(install_.data().c_str(), 0777), 0);  // others may write: refused
  // A refusal is not retried: Run logs the code and returns 1, with no waiting line and no "Server
  // stopped".
  Lines lines = Run(1);
  EXPECT_EQ(lines,
            (Lines{"Server CN=Hub/O=Org starting",
                   "Server cannot lock the data directory " + install_.data() + " (error 5)"}));
  EXPECT_TRUE(processes_.started.empty());
}

TEST_F(ServerTest, ConfigurationComesFromTheIniFile) {
  // The task list holds a space after a comma, a repeat in another case and an empty name, which
  // together exercise the trimming and filtering.
  os::WriteFile(install_.ini(), "[Kivra]\nDirectory=" + install_.data() +
                                    "\nServerName=CN=Hub/O=Org\nServertasks=Router, VORPEX,"
                                    "router,,Pager\nRouterInterval=2\n");
  // An empty file is enough, since LoadServerConfig only tests that it exists. It makes exe_dir
  // the ini file's directory instead of "/elsewhere".
  os::WriteFile(os::JoinPath(install_.dir(), "kivra.exe"), "");
  ServerConfig config;
  ASSERT_EQ(LoadServerConfig("/elsewhere/kserver", &config), 0);
  EXPECT_EQ(config.tasks, (std::vector<std::string>{"Router", "VORPEX", "Pager"}));
  EXPECT_EQ(config.route_interval_ms, 2000u);
  EXPECT_EQ(config.exe_dir, install_.dir());
  EXPECT_EQ(config.data_dir, install_.data());
  EXPECT_EQ(config.server_name, "CN=Hub/O=Org");
  // Found ignoring case, in both forms of the name.
  AddProgram("$Vorpex.EXE");
  // The result carries the spelling found on disk, not the one asked for.
  EXPECT_EQ(FindTaskProgram(install_.dir(), "VORPEX"), install_.dir() + "/$Vorpex.EXE");
  EXPECT_EQ(FindTaskProgram(install_.dir(), "kivra"), "");  // kivra.exe is no task program
}

}  // namespace
}  // namespace kserver

// End to end: kserver starts a task and its router, routes mail, and stops
// on SIGTERM, logging each step in the server log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/process.h"
#include "os/test_support.h"
#include "tools/testing/program_runner.h"

namespace {

namespace fs = std::filesystem;

// The log's lines without their time stamps ("YYYY-MM-DD HH:MM:SS  ").
std::vector<std::string> LogTexts(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(os::ReadFile(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(line.size() > 21 ? line.substr(21) : line);
  return out;
}

bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(KserverEndToEnd, RunsATaskAndTheRouterAndStopsOnSigterm) {
  const os::TempDir temp("kserver-e2e");
  const std::string tmp = temp.path(), srv = tmp + "/srv", ini = srv + "/kivra.ini";
  const std::string log = srv + "/data/kivra.log";
  auto kivra = [&](const std::vector<std::string>& args) {
    return testing_support::RunProgram(KIVRA_BIN_DIR, "kivra", args, ini, tmp);
  };
  ASSERT_EQ(kivra({"setup", srv}).status, 0);
  ASSERT_EQ(kivra({"doc", "create", "names", "--form", "Domain", "DomainName=PageNet",
                   "MailFile=pagenet"}).status, 0);
  ASSERT_EQ(kivra({"ini", "set", "Servertasks", "Router,Echo"}).status, 0);
  ASSERT_EQ(kivra({"ini", "set", "RouterInterval", "1"}).status, 0);
  // The test task: notes where it runs and which ini it got, and ends
  // cleanly when asked to stop.
  const std::string task = srv + "/$Echo.EXE";
  std::ofstream(task) << "#!/bin/sh\n"
                         "echo \"$(pwd) $KIVRA_INI\" > echo-started\n"
                         "trap 'exit 0' TERM\n"
                         "while :; do sleep 0.05; done\n";
  ASSERT_EQ(chmod(task.c_str(), 0755), 0);

  os::Launch launch;
  launch.program = std::string(KIVRA_BIN_DIR) + "/kserver";
  launch.working_directory = tmp;
  launch.environment = {{"KIVRA_INI", ini}};
  int pid = 0;
  ASSERT_EQ(os::SystemProcesses().Start(launch, &pid), 0);
  const std::string started = srv + "/data/echo-started";
  EXPECT_TRUE(WaitUntil([&] { return os::ReadFile(started).find('\n') != std::string::npos; }));
  EXPECT_EQ(os::ReadFile(started), srv + "/data " + ini + "\n");

  ASSERT_EQ(kivra({"mail", "send", "--from", "Ann Lee", "--to", "5551234@PageNet", "--subject",
                   "Hello"}).status, 0);
  EXPECT_TRUE(
      WaitUntil([&] { return os::ReadFile(log).find("Router: Delivered") != std::string::npos; }));
  EXPECT_TRUE(os::SystemProcesses().Signal(pid, SIGTERM));
  std::optional<os::ProcessExit> exit;
  EXPECT_TRUE(WaitUntil([&] {
    exit = os::SystemProcesses().PollExit();
    return exit.has_value();
  }));
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->pid, pid);
  EXPECT_FALSE(exit->signaled);
  EXPECT_EQ(exit->code, 0);

  std::vector<std::string> lines = LogTexts(log);
  ASSERT_EQ(lines.size(), 8u) << os::ReadFile(log);
  EXPECT_EQ(lines[0], "Server CN=Hub/O=Org starting");
  EXPECT_EQ(lines[1], "Task Router started");
  EXPECT_EQ(lines[2].substr(0, lines[2].find(" (process")), "Task Echo started: " + task);
  EXPECT_EQ(lines[3], "Router: Delivered \"Hello\" from Ann Lee to 5551234@PageNet in pagenet.kvd");
  EXPECT_EQ(lines[4], "Server stopping: asking the tasks to stop");
  EXPECT_EQ(lines[5], "Task Echo ended (exit status 0)");
  EXPECT_EQ(lines[6], "Task Router ended");
  EXPECT_EQ(lines[7], "Server stopped");
}

// The log rotated away under a running server: SIGHUP is answered in the
// new log, and the server goes on (SIGHUP used to end it).
TEST(KserverEndToEnd, HangupAfterTheLogWasRotatedStartsTheNewLog) {
  std::string templ = (fs::temp_directory_path() / "kserver-e2e-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::string tmp = templ, srv = tmp + "/srv", ini = srv + "/kivra.ini";
  const std::string log = srv + "/data/kivra.log", rotated = log + ".1";
  ASSERT_EQ(testing_support::RunProgram(KIVRA_BIN_DIR, "kivra", {"setup", srv}, ini, tmp).status,
            0);
  os::Launch launch;
  launch.program = std::string(KIVRA_BIN_DIR) + "/kserver";
  launch.working_directory = tmp;
  launch.environment = {{"KIVRA_INI", ini}};
  int pid = 0;
  ASSERT_EQ(os::SystemProcesses().Start(launch, &pid), 0);
  ASSERT_TRUE(WaitUntil(
      [&] { return os::ReadFile(log).find("Task Router started") != std::string::npos; }));
  ASSERT_EQ(std::rename(log.c_str(), rotated.c_str()), 0);
  EXPECT_TRUE(os::SystemProcesses().Signal(pid, SIGHUP));
  EXPECT_TRUE(WaitUntil([&] { return !os::ReadFile(log).empty(); }));
  EXPECT_EQ(LogTexts(log), std::vector<std::string>{"Server log reopened: " + log});
  EXPECT_FALSE(os::SystemProcesses().PollExit().has_value());

  EXPECT_TRUE(os::SystemProcesses().Signal(pid, SIGTERM));
  std::optional<os::ProcessExit> exit;
  EXPECT_TRUE(WaitUntil([&] { return (exit = os::SystemProcesses().PollExit()).has_value(); }));
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
  EXPECT_EQ(LogTexts(log).back(), "Server stopped");
  EXPECT_EQ(LogTexts(rotated).front(), "Server CN=Hub/O=Org starting");
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::error_code ignored;
  fs::remove_all(tmp, ignored);
}

// A server killed with SIGKILL takes its task with it, and the next server
// starts the task again once the old one has ended.
TEST(KserverEndToEnd, TaskEndsWithAKilledServerAndTheNextServerStartsIt) {
  const os::TempDir temp("kserver-e2e");
  const std::string tmp = temp.path(), srv = tmp + "/srv", ini = srv + "/kivra.ini";
  auto kivra = [&](const std::vector<std::string>& args) {
    return testing_support::RunProgram(KIVRA_BIN_DIR, "kivra", args, ini, tmp);
  };
  ASSERT_EQ(kivra({"setup", srv}).status, 0);
  ASSERT_EQ(kivra({"ini", "set", "Servertasks", "Echo"}).status, 0);
  // The task notes its start and, a second after a stop request, its end:
  // a slow orderly end that the next server has to wait for.
  const std::string task = srv + "/$Echo.EXE";
  std::ofstream(task) << "#!/bin/sh\n"
                         "trap 'sleep 1; echo ended >> events; exit 0' TERM\n"
                         "echo started >> events; echo $$ >> pids\n"
                         "while :; do sleep 0.05; done\n";
  ASSERT_EQ(chmod(task.c_str(), 0755), 0);
  const std::string events = srv + "/data/events";
  auto startServer = [&] {
    os::Launch launch;
    launch.program = std::string(KIVRA_BIN_DIR) + "/kserver";
    launch.working_directory = tmp;
    launch.environment = {{"KIVRA_INI", ini}};
    int pid = 0;
    EXPECT_EQ(os::SystemProcesses().Start(launch, &pid), 0);
    return pid;
  };
  auto waitExit = [&](int pid) {
    return WaitUntil([&] {
      auto exit = os::SystemProcesses().PollExit();
      return exit.has_value() && exit->pid == pid;
    });
  };

  int first = startServer();
  ASSERT_TRUE(WaitUntil([&] { return os::ReadFile(events) == "started\n"; }));
  ASSERT_TRUE(os::SystemProcesses().Signal(first, SIGKILL));
  ASSERT_TRUE(waitExit(first));
  int second = startServer();
  EXPECT_TRUE(WaitUntil([&] { return os::ReadFile(events) == "started\nended\nstarted\n"; }))
      << os::ReadFile(events);

  EXPECT_TRUE(os::SystemProcesses().Signal(second, SIGTERM));
  EXPECT_TRUE(waitExit(second));
  EXPECT_EQ(os::ReadFile(events), "started\nended\nstarted\nended\n");
  // A task that outlived its server (the fault this test is about) must
  // not outlive the test.
  std::istringstream pids(os::ReadFile(srv + "/data/pids"));
  for (int pid; pids >> pid;) kill(pid, SIGKILL);
}

}  // namespace

/*
 * Tests the parts of the task body that run before the configuration is read: cutting the server
 * name, taking the instance lock, and starts that fail early. The lock and start tests work on a
 * TestHost and compare the complete log, so an extra, missing or reordered line fails them. Lock
 * ownership lives in config.semaphore, which the tests move out or reset to decide when a lock is
 * held.
 */
#include "gateway/task/gateway_main.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gateway/messages.h"
#include "gateway/pager_config.h"
#include "gateway/task/task_runtime.h"
#include "gateway/testing/test_host.h"

namespace gateway {
namespace {

// "CN=Hub/O=Org" loses its first three characters and is cut at the first slash. "CN=Hub" has no
// slash, so the rest is kept whole. The prefix match is case-sensitive, and the 81-character name
// shows the cut to kServerNameMax.
TEST(GatewayCommonNameTest, HierarchicalNamesGiveTheirCommonName) {
  const struct {
    std::string full;
    std::string common;
  } cases[] = {
      {"CN=Hub/OU=Paging/O=Org", "Hub"},
      {"CN=Hub/O=Org", "Hub"},
      {"CN=Hub", "Hub"},
      {"Hub", "Hub"},
      {"Hub/O=Org", "Hub/O=Org"},  // no prefix: taken whole
      {"cn=Hub/O=Org", "cn=Hub/O=Org"},
      {std::string(81, 'h'), std::string(80, 'h')},
  };
  for (const auto& c : cases) EXPECT_EQ(GatewayCommonName(c.full), c.common) << c.full;
}

TEST(GatewayLockInstanceTest, SecondLockIsRefusedWhileTheFirstIsHeld) {
  testing::TestHost host;
  PagerGatewayConfig config;
  ASSERT_EQ(GatewayLockInstance(config), 0);
  // Moving the lock out keeps it held while config.semaphore is free for the second attempt, as if
  // another gateway owned it.
  std::unique_ptr<os::NamedLock> first = std::move(config.semaphore);

  // 183 is os::kErrAlreadyExists, the code GatewayMain does not count as a failed start.
  EXPECT_EQ(GatewayLockInstance(config), 183);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"VORPEX: Pager Gateway already running",
                                                       "VORPEX: Pager Gateway Terminating"}));
  // Destroying the lock object releases it, so the same process can take it again.
  first.reset();
  EXPECT_EQ(GatewayLockInstance(config), 0);
  config.semaphore.reset();
}

TEST(GatewayLockInstanceTest, SecondGatewayOnTheDataDirectoryIsRefusedWhateverItsLockDirectory) {
  testing::TestHost host;
  PagerGatewayConfig config;
  ASSERT_EQ(GatewayLockInstance(config), 0);
  std::unique_ptr<os::NamedLock> first = std::move(config.semaphore);

  const std::string other = host.dir() + "/other-lock";
  std::filesystem::create_directories(other);
  // The second attempt now looks in an empty lock directory, so only the lock file in the shared
  // data directory can refuse it.
  setenv("KIVRA_LOCK_DIR", other.c_str(), 1);
  EXPECT_EQ(GatewayLockInstance(config), 183);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"VORPEX: Pager Gateway already running",
                                                       "VORPEX: Pager Gateway Terminating"}));
  first.reset();
  // Success here shows that the refusal came from the held lock and not from the new directory.
  EXPECT_EQ(GatewayLockInstance(config), 0);
  config.semaphore.reset();
}

// Start-ups that end before the configuration is read: the title lines, the
// reason, and the stop.
TEST(GatewayMainTest, StartEndsBeforeTheConfigurationWhenTheGatewayCannotWork) {
  const struct {
    const char* label;
    std::function<void(testing::TestHost&)> spoil;
    std::string reason;  // "%s": the data directory
  } cases[] =
      {
          {"the server name is not known",
           [](testing::TestHost&) { ASSERT_EQ(HostSetIniString("ServerName", ""), 0); },
           "VORPEX: Can not access server information."},
          {"a link at the scan journal's name",
           [](testing::TestHost& host) {
    // The link's target is a regular file, so a check that followed the link would accept it; the
    // journal must be judged by the link itself.
    ASSERT_EQ(::symlink("/etc/passwd", host.DataPath("PGWSCAN.JNL").c_str()), 0);
           },
           "VORPEX: The scan journal %s/PGWSCAN.JNL is a link or not a regular file; remove it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new host for each case keeps one case's spoiled setting and log lines out of the next.
    testing::TestHost host;
    c.spoil(host);
    TaskContext task{.moduleHandle = kGatewayModule};
    // The return value stays 0 even for a failed start; the failure shows only in task.exitStatus.
    EXPECT_EQ(GatewayMain(task, 0, nullptr), 0);
    EXPECT_EQ(task.exitStatus, 1);
    std::string reason = c.reason;
    // The data directory is known only once the host exists, so its path is filled in here; the
    // first case has no "%s" and stays as it is.
    if (size_t at = reason.find("%s"); at != std::string::npos) reason.replace(at, 2, host.data());
    // The shutdown line is expected too, because GatewayMain calls Shutdown even when Start gives
    // false. No service lines appear, since no service was loaded.
    EXPECT_EQ(host.LogLines(),
              (std::vector<std::string>{"          Tarsk Kivra Pager Gateway",
                                        "          Mail to pager delivery over TAP for Kivra "
                                        "servers",
                                        "VORPEX: Pager Gateway Version 1.12 started", reason,
                                        "VORPEX: Pager Gateway Version 1.12 shutdown"}));
  }
}

}  // namespace
}  // namespace gateway

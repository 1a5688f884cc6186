#include "gateway/task/gateway_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/pager_config.h"
#include "gateway/testing/test_host.h"

namespace gateway {
namespace {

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
  std::unique_ptr<os::NamedLock> first = std::move(config.semaphore);

  EXPECT_EQ(GatewayLockInstance(config), 183);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"VORPEX: Pager Gateway already running",
                                                       "VORPEX: Pager Gateway Terminating"}));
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
  setenv("KIVRA_LOCK_DIR", other.c_str(), 1);
  EXPECT_EQ(GatewayLockInstance(config), 183);
  EXPECT_EQ(host.LogLines(), (std::vector<std::string>{"VORPEX: Pager Gateway already running",
                                                       "VORPEX: Pager Gateway Terminating"}));
  first.reset();
  EXPECT_EQ(GatewayLockInstance(config), 0);
  config.semaphore.reset();
}

}  // namespace
}  // namespace gateway

#include "os/named_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "os/test_support.h"

namespace os {
namespace {

constexpr const char* kName = "\\SEM\\TARSK\\PAGER\\BRAVIK";

class NamedLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("KIVRA_LOCK_DIR", dir_.c_str(), 1); }
  void TearDown() override { ::unsetenv("KIVRA_LOCK_DIR"); }

  // Runs Acquire in a child process and gives its status.
  static int AcquireInChild() {
    pid_t pid = ::fork();
    if (pid == 0) {
      std::unique_ptr<NamedLock> lock;
      ::_exit(NamedLock::Acquire(kName, &lock) & 0xFF);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir temp_;
  std::string dir_ = temp_.path();
};

TEST_F(NamedLockTest, LockFileIsNamedAfterTheLock) {
  EXPECT_EQ(LockFilePath(kName), dir_ + "/_SEM_TARSK_PAGER_BRAVIK");
}

TEST_F(NamedLockTest, SecondProcessIsRefusedUntilTheFirstEnds) {
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    std::unique_ptr<NamedLock> lock;
    char status = static_cast<char>(NamedLock::Acquire(kName, &lock));
    (void)!::write(ready[1], &status, 1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char status = -1;
  ASSERT_EQ(::read(ready[0], &status, 1), 1);
  EXPECT_EQ(status, 0);

  EXPECT_EQ(AcquireInChild(), 183);

  (void)!::write(release[1], "x", 1);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(AcquireInChild(), 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(NamedLockTest, ReleasedOnDestruction) {
  std::unique_ptr<NamedLock> lock;
  ASSERT_EQ(NamedLock::Acquire(kName, &lock), 0);
  EXPECT_EQ(AcquireInChild(), 183);
  lock.reset();
  EXPECT_EQ(AcquireInChild(), 0);
}

TEST_F(NamedLockTest, LinkInPlaceOfTheLockFileIsRefused) {
  std::filesystem::create_symlink(dir_ + "/elsewhere", LockFilePath(kName));
  std::unique_ptr<NamedLock> lock;
  EXPECT_NE(NamedLock::Acquire(kName, &lock), 0);
  EXPECT_EQ(lock, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
}

}  // namespace
}  // namespace os

/*
 * Checks taking, refusing, taking over and releasing a port's lock on real files in a scratch
 * directory, and then that an open serial port holds one. SetUp points the lock directory variable
 * there before a test calls Take, so the locks are the test's own files. PlantLock leaves a lock
 * as another program would, and LockText reads what stands there afterwards. The parent process
 * plays the live foreign holder, a reaped child the dead one.
 */
#include "os/uucp_lock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "os/serial.h"
#include "os/test_support.h"

namespace os {
namespace {

namespace fs = std::filesystem;

// A lock directory and a device directory of the test's own: the device
// ttyFAKE0, linked as COM1 (the lock names the device, not the link).
class UucpLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempDir_.path();
    fs::create_directories(dir_ / "lock");
    fs::create_directories(dir_ / "dev");
    std::ofstream(dir_ / "dev" / "ttyFAKE0").put('\n');
    fs::create_symlink("ttyFAKE0", dir_ / "dev" / "COM1");
    ::setenv(kUucpLockDirVariable, (dir_ / "lock").c_str(), 1);
    lock_ = (dir_ / "lock" / "LCK..ttyFAKE0").string();
    // Tests pass the link and expect the lock under the target's name, so a Take through device_
    // also checks that the link is followed.
    device_ = (dir_ / "dev" / "COM1").string();
  }
  void TearDown() override { ::unsetenv(kUucpLockDirVariable); }

  std::string LockText() {
    std::ifstream in(lock_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Moves the file's times back instead of waiting: at 60 seconds a content without a pid is old
  // enough to be stale, at 0 it may still be being written.
  void PlantLock(const std::string& content, int ageSeconds = 60) {
    std::ofstream(lock_) << content;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - ageSeconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, lock_.c_str(), times, 0), 0);
  }
  // The id of a process that has ended.
  pid_t DeadPid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The child is reaped by now; as a zombie it would still have its id and could pass for a live
    // process.
    return child;
  }

  TempDir tempDir_;
  fs::path dir_;
  std::string lock_;
  std::string device_;
};

TEST_F(UucpLockTest, HoldsAnHdbLockNamedForTheDeviceAndRemovesIt) {
  EXPECT_EQ(UucpLockPath(device_), lock_);
  EXPECT_EQ(UucpLockContent(42), "        42\n");
  {
    std::unique_ptr<UucpLock> lock;
    ASSERT_EQ(UucpLock::Take(device_, &lock), 0);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(LockText(), UucpLockContent(::getpid()));
    EXPECT_EQ(fs::status(lock_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    // Held by this process: busy, for this process too.
    std::unique_ptr<UucpLock> second;
    pid_t holder = 0;
    EXPECT_EQ(UucpLock::Take(device_, &second, &holder), EBUSY);
    EXPECT_EQ(holder, ::getpid());
    EXPECT_EQ(second, nullptr);
  }
  EXPECT_FALSE(fs::exists(lock_));
  // Nothing but the lock was left in the directory.
  EXPECT_TRUE(fs::is_empty(dir_ / "lock"));
}

TEST_F(UucpLockTest, StaleLocksAreTakenOverAndLiveOnesMeanBusy) {
  struct Case {
    const char* label;
    std::string content;
    int ageSeconds;
    bool busy;
  };
  // The third case has the same content as the lock in the test above, where a second Take gives
  // EBUSY. Here this process has taken nothing yet, so Take must tell the two apart by more than
  // the file's text.
  const Case cases[] = {
      {"dead holder", UucpLockContent(DeadPid()), 0, false},
      {"live holder", UucpLockContent(::getppid()), 0, true},
      {"this pid, left by an earlier process", UucpLockContent(::getpid()), 0, false},
      {"no pid, old", "garbage\n", 60, false},
      {"no pid, still being written", "", 0, true},
      {"pid without padding", std::to_string(::getppid()) + "\n", 0, true},
  };
  for (const Case& c : cases) {
    PlantLock(c.content, c.ageSeconds);
    std::unique_ptr<UucpLock> lock;
    int result = UucpLock::Take(device_, &lock);
    if (c.busy) {
      EXPECT_EQ(result, EBUSY) << c.label;
      EXPECT_EQ(LockText(), c.content) << c.label;  // left alone
    } else {
      EXPECT_EQ(result, 0) << c.label;
      EXPECT_EQ(LockText(), UucpLockContent(::getpid())) << c.label;
    }
    // Releases a lock that was taken; the remove then clears a planted one that was left alone,
    // and does nothing when the file is already gone.
    lock.reset();
    fs::remove(lock_);
  }
}

TEST_F(UucpLockTest, ALockTakenOverByAnotherIsNotRemovedAndNoDirectoryMeansNoLock) {
  std::unique_ptr<UucpLock> lock;
  ASSERT_EQ(UucpLock::Take(device_, &lock), 0);
  // Overwrites the file under the living lock object: the path stays the same, but the pid is now
  // another's.
  PlantLock(UucpLockContent(::getppid()));
  lock.reset();
  EXPECT_EQ(LockText(), UucpLockContent(::getppid()));

  ::setenv(kUucpLockDirVariable, (dir_ / "missing").c_str(), 1);
  EXPECT_EQ(UucpLock::Take(device_, &lock), 0);
  EXPECT_EQ(lock, nullptr);
}

TEST_F(UucpLockTest, AnOpenSerialPortHoldsItsLock) {
  PseudoTerminal pty;
  pty.LinkAs((dir_ / "dev").string(), "COM2");
  ::setenv("KIVRA_DEVICE_DIR", (dir_ / "dev").c_str(), 1);
  // Asked for after LinkAs, since the name comes from following the link; before it the answer
  // would end in LCK..COM2.
  const std::string ptyLock = UucpLockPath((dir_ / "dev" / "COM2").string());
  int error = 0;
  {
    std::unique_ptr<SerialPort> port = SystemSerialPorts().Open("COM2", &error);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(fs::exists(ptyLock));
  }
  EXPECT_FALSE(fs::exists(ptyLock));
  // Another program holds the port: busy, and the device is not opened.
  std::ofstream(ptyLock) << UucpLockContent(::getppid());
  EXPECT_EQ(SystemSerialPorts().Open("COM2", &error), nullptr);
  EXPECT_EQ(error, EBUSY);
  ::unsetenv("KIVRA_DEVICE_DIR");
}

}  // namespace
}  // namespace os

/*
 * Tries the named locks on real directories and between real processes. The fixture points
 * KIVRA_LOCK_DIR at a temporary directory, and single tests point it elsewhere to play a program
 * that sees another lock directory. Forked children stand for the second program and hand back the
 * result code as their exit status, so a refusal shows as 183 in the parent. Tests that need two
 * users run only as root, and their children give up root before they touch a lock, because root
 * accepts files of any owner.
 */
#include "os/named_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "os/os_error.h"

#include "os/test_support.h"

namespace os {
namespace {

constexpr const char* kName = "\\SEM\\TARSK\\PAGER\\BRAVIK";

class NamedLockTest : public ::testing::Test {
 protected:
  // Set before each test and removed after it, so a value that a test body puts in its place does
  // not reach the next test.
  void SetUp() override { ::setenv("KIVRA_LOCK_DIR", dir_.c_str(), 1); }
  void TearDown() override { ::unsetenv("KIVRA_LOCK_DIR"); }

  // Runs `body` in a child process and gives its result (-1 when it did not
  // exit).
  static int InChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    // _exit ends the child here, without running destructors of the copied test objects or the
    // test framework's exit handlers. An exit status has eight bits, so only codes up to 255 come
    // back whole.
    if (pid == 0) ::_exit(body() & 0xFF);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The child opens the lock file anew, and flock treats that as a separate holder even though the
  // child also inherits the parent's descriptors. So a lock held by the parent refuses the child.
  static int AcquireInChild(std::string_view data_lock = {}) {
    return InChild([&] {
      std::unique_ptr<NamedLock> lock;
      return static_cast<int>(NamedLock::Acquire(kName, &lock, data_lock));
    });
  }
  std::string MakeDir(const std::string& name, mode_t mode) {
    std::string path = dir_ + "/" + name;
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so chmod sets the exact one: under umask 022 a plain mkdir
    // with 0777 would give 0755 and hide the case under test.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // Must stay ahead of dir_, which is initialised from it.
  TempDir temp_;
  std::string dir_ = temp_.path();
};

TEST_F(NamedLockTest, LockFileIsNamedAfterTheLock) {
  // Each of the four backslashes, the leading one included, becomes "_".
  EXPECT_EQ(LockFilePath(kName), dir_ + "/_SEM_TARSK_PAGER_BRAVIK");
}

TEST_F(NamedLockTest, SecondProcessIsRefusedUntilTheFirstEnds) {
  // The holder reports its result through ready and then waits on release, so the parent decides
  // how long the lock is held.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    std::unique_ptr<NamedLock> lock;
    char status = static_cast<char>(NamedLock::Acquire(kName, &lock));
    (void)!::write(ready[1], &status, 1);
    // Only a written byte wakes this read: the child has its own copy of the pipe's write end, so
    // it would see no end of file. The lock then goes with the process, whose descriptors the
    // kernel closes.
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char status = -1;
  // Blocks until the holder has made its attempt; without this the next child could get to the
  // lock first.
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
  // The link's target does not exist, so an open that followed it while creating would make
  // "elsewhere". The last check shows that none was made.
  std::filesystem::create_symlink(dir_ + "/elsewhere", LockFilePath(kName));
  std::unique_ptr<NamedLock> lock;
  EXPECT_NE(NamedLock::Acquire(kName, &lock), 0);
  EXPECT_EQ(lock, nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/elsewhere"));
}

// Only write permission for group or others counts. The sticky bit of 01777 does not help, as it
// leaves everyone free to make files; 0755 passes because others can merely read.
TEST_F(NamedLockTest, LockDirectoryOthersMayWriteIsRefused) {
  const struct {
    const char* name;
    mode_t mode;
    uint16_t expected;
  } cases[] = {
      {"shared", 01777, kErrAccessDenied},  // like /run/lock
      {"group", 0770, kErrAccessDenied},
      {"others", 0703, kErrAccessDenied},
      {"private", 0700, 0},
      {"readable", 0755, 0},
  };
  for (const auto& c : cases) {
    ::setenv("KIVRA_LOCK_DIR", MakeDir(c.name, c.mode).c_str(), 1);
    std::unique_ptr<NamedLock> lock;
    EXPECT_EQ(NamedLock::Acquire(kName, &lock), c.expected) << c.name;
    EXPECT_EQ(lock != nullptr, c.expected == 0) << c.name;
  }
  ::setenv("KIVRA_LOCK_DIR", (dir_ + "/missing").c_str(), 1);
  std::unique_ptr<NamedLock> lock;
  // A directory set by the variable is not replaced by a default when it cannot be opened; its own
  // error comes back.
  EXPECT_EQ(NamedLock::Acquire(kName, &lock), kErrFileNotFound);
}

TEST_F(NamedLockTest, LockFileIsForTheServersUserAlone) {
  auto mode = [](const std::string& path) {
    struct stat st {};
    // 0xFFFF lies outside the 0777 mask, so a failed stat cannot pass for an expected mode.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0xFFFFu;
  };
  // With no umask bits to take permissions away, 0600 must come from the locking code itself.
  mode_t old = ::umask(0);
  std::unique_ptr<NamedLock> lock;
  EXPECT_EQ(NamedLock::Acquire(kName, &lock), 0);
  ::umask(old);
  EXPECT_EQ(mode(LockFilePath(kName)), 0600u);
  lock.reset();
  // One that others could open (and so lock) is made private again.
  ASSERT_EQ(::chmod(LockFilePath(kName).c_str(), 0644), 0);
  EXPECT_EQ(NamedLock::Acquire(kName, &lock), 0);
  EXPECT_EQ(mode(LockFilePath(kName)), 0600u);
}

// Root running a program on another user's installation must not leave
// that user a lock file they cannot open.
TEST_F(NamedLockTest, LockFileRootMakesInAnotherUsersDirectoryIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Lets user 65534 pass through the temporary directory to reach "data" by its path.
  ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
  const std::string data = MakeDir("data", 0750), path = data + "/.router.lock";
  ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
  std::unique_ptr<NamedLock> lock;
  ASSERT_EQ(NamedLock::AcquireFile(path, &lock), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  // Needed before the child's attempt, which would otherwise get 183.
  lock.reset();
  EXPECT_EQ(InChild([&] {
              // The group goes first, since after setuid the process may no longer change it. 99
              // marks a failed switch of user.
              if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 99;
              std::unique_ptr<NamedLock> theirs;
              return static_cast<int>(NamedLock::AcquireFile(path, &theirs));
            }),
            0);
}

// The attack of a local user: a lock file of theirs, made before the
// program's. Needs root to act as two users.
TEST_F(NamedLockTest, LockFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
  constexpr uid_t kServer = 65534, kOther = 65533;
  ASSERT_EQ(::chown(dir_.c_str(), kServer, kServer), 0);
  const std::string file = LockFilePath(kName);
  std::ofstream(file).close();
  // Open to everyone, so the server's user can open the file and the refusal comes from the owner
  // check, not from a failed open.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(::chown(file.c_str(), kOther, kOther), 0);
  EXPECT_EQ(InChild([] {
              if (::setgid(kServer) != 0 || ::setuid(kServer) != 0) return 99;
              std::unique_ptr<NamedLock> lock;
              return static_cast<int>(NamedLock::Acquire(kName, &lock));
            }),
            kErrAccessDenied);
}

TEST_F(NamedLockTest, DataLockExcludesProgramsWithOtherLockDirectories) {
  const std::string data = MakeDir("data", 0750), dataLock = data + "/.vorpex.lock";
  std::unique_ptr<NamedLock> first;
  ASSERT_EQ(NamedLock::Acquire(kName, &first, dataLock), 0);
  EXPECT_EQ(first->path(), LockFilePath(kName));

  ::setenv("KIVRA_LOCK_DIR", MakeDir("other", 0700).c_str(), 1);
  // The child's named lock lies in "other" and is free, so 183 can only come from the shared data
  // lock.
  EXPECT_EQ(AcquireInChild(dataLock), 183);
  // The named lock of the failed attempt was let go again.
  EXPECT_EQ(AcquireInChild(), 0);
  first.reset();
  EXPECT_EQ(AcquireInChild(dataLock), 0);

  // A data directory others may write in is refused like a lock directory.
  const std::string shared = MakeDir("shared", 01777);
  EXPECT_EQ(AcquireInChild(shared + "/.vorpex.lock"), kErrAccessDenied);
}

TEST_F(NamedLockTest, AcquireFileTakesThatFileOnly) {
  const std::string path = MakeDir("data", 0750) + "/.router.lock";
  std::unique_ptr<NamedLock> lock;
  ASSERT_EQ(NamedLock::AcquireFile(path, &lock), 0);
  EXPECT_EQ(lock->path(), path);
  EXPECT_EQ(InChild([&] {
              std::unique_ptr<NamedLock> again;
              return static_cast<int>(NamedLock::AcquireFile(path, &again));
            }),
            183);
  // AcquireFile does not look up the lock directory at all.
  EXPECT_EQ(AcquireInChild(), 0);  // the named lock stayed free
}

TEST_F(NamedLockTest, DefaultDirectoryIsTheFirstUsableOne) {
  std::string chosen;
  // Made 0750 when missing and its parent lets us.
  const std::string made = dir_ + "/kivra";
  // The first candidate's parent is missing, so it cannot be made and the choice moves on.
  ASSERT_EQ(ChooseLockDirectory({dir_ + "/no/such/kivra", made}, &chosen), 0);
  EXPECT_EQ(chosen, made);
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);

  // Ours but writable by others: refused, not passed over.
  const std::string open = MakeDir("open", 0777);
  EXPECT_EQ(ChooseLockDirectory({open, made}, &chosen), kErrAccessDenied);

  EXPECT_EQ(ChooseLockDirectory({dir_ + "/no/such/kivra"}, &chosen), kErrPathNotFound);

  // Run as user 65534, since to root both directories would count as its own. "theirs" is readable
  // to that user, so it is the owner that rules it out; exit status 1 means no choice and 2 the
  // wrong one.
  if (::geteuid() == 0) {
    // Another user's directory is passed over (as that user sees it).
    ASSERT_EQ(::chmod(dir_.c_str(), 0711), 0);
    const std::string theirs = MakeDir("theirs", 0755), mine = MakeDir("mine", 0750);
    ASSERT_EQ(::chown(theirs.c_str(), 65533, 65533), 0);
    ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
    EXPECT_EQ(InChild([&] {
                std::string dir;
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 99;
                if (ChooseLockDirectory({theirs, mine}, &dir) != 0) return 1;
                return dir == mine ? 0 : 2;
              }),
              0);
  }
}

}  // namespace
}  // namespace os

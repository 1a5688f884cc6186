/*
 * Builds small directory trees with names in mixed case and checks which entry a lookup settles
 * on, and which error code comes back when there is none. The expected numbers are the codes that
 * callers see: 2 for a missing name, 3 for a missing directory, 5 for denied access and 87 for a
 * forbidden flag.
 */
#include "os/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/test_support.h"

namespace os {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // Missing parent directories are created first, so a name may contain a path.
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
    std::ofstream(dir_ + "/" + name) << text;
  }
  std::string ReadFd(int fd) {
    char buf[64];
    ssize_t n = ::read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }

  TempDir temp_;
  // Initialised from temp_, which must therefore stay declared before it.
  std::string dir_ = temp_.path();
};

TEST_F(FilesTest, ExactNameWinsOverCaseBlindMatches) {
  Write("PageLog.KVT", "upper");
  // Both files can exist side by side only on a file system that tells case apart. In byte order
  // 'P' comes before 'p', which decides the third lookup.
  Write("pagelog.kvt", "lower");
  EXPECT_EQ(ResolveExisting(dir_ + "/pagelog.kvt"), dir_ + "/pagelog.kvt");
  EXPECT_EQ(ResolveExisting(dir_ + "/PageLog.KVT"), dir_ + "/PageLog.KVT");
  // Neither spelling matches exactly: the first in byte order is used.
  EXPECT_EQ(ResolveExisting(dir_ + "/PageLog.Kvt"), dir_ + "/PageLog.KVT");
}

TEST_F(FilesTest, DifferentCaseIsFoundInEveryComponent) {
  Write("Data/PageLog.KVT", "template");
  // The backslash is accepted as a separator, and the result has the spelling found on disk.
  EXPECT_EQ(ResolveExisting(dir_ + "\\DATA\\pagelog.kvt"), dir_ + "/Data/PageLog.KVT");
  // Starting from 99 shows that a successful open resets the error to 0.
  uint16_t error = 99;
  int fd = OpenExisting(dir_ + "/data/PAGELOG.kvt", O_RDONLY, &error);
  ASSERT_GE(fd, 0);
  // The owner closes the descriptor when the test ends, even if a check below fails.
  UniqueFd owned(fd);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ReadFd(fd), "template");
  EXPECT_EQ(TestExists(dir_ + "/DATA"), 0);
  EXPECT_TRUE(IsDirectory(dir_ + "/DATA"));
  EXPECT_FALSE(IsDirectory(dir_ + "/data/pagelog.kvt"));
}

TEST_F(FilesTest, MissingNameIsTwoAndMissingDirectoryIsThree) {
  Write("Data/x.tap", "");
  uint16_t error = 0;
  EXPECT_EQ(OpenExisting(dir_ + "/data/y.tap", O_RDONLY, &error), -1);
  EXPECT_EQ(error, 2);
  // "x.tap" does exist under "Data", but the walk already stops at the missing directory.
  EXPECT_EQ(OpenExisting(dir_ + "/nodir/x.tap", O_RDONLY, &error), -1);
  EXPECT_EQ(error, 3);
  EXPECT_EQ(TestExists(dir_ + "/data/y.tap"), 2);
  EXPECT_EQ(TestExists(""), 2);
}

TEST_F(FilesTest, OpenFailureIsTranslated) {
  Write("secret", "x");
  ::chmod((dir_ + "/secret").c_str(), 0);
  uint16_t error = 0;
  int fd = OpenExisting(dir_ + "/secret", O_RDONLY, &error);
  // Permission bits do not stop root, so the open succeeds there and its descriptor needs an
  // owner.
  if (::geteuid() == 0) {  // root reads anything
    UniqueFd owned(fd);
    EXPECT_GE(fd, 0);
  } else {
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(error, 5);
  }
  // A directory cannot be opened for writing; this failure maps to 5 for root as well.
  EXPECT_EQ(OpenExisting(dir_, O_WRONLY, &error), -1);
  EXPECT_EQ(error, 5);
  EXPECT_EQ(OpenExisting(dir_ + "/new", O_WRONLY | O_CREAT, &error), -1);
  EXPECT_EQ(error, 87);
}

}  // namespace
}  // namespace os

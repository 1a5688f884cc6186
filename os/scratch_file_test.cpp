/*
 * Tests the scratch file calls against real files in a temporary directory: exclusive creation,
 * refusal of symbolic links, reading to the end, and repeated removal. The current directory is
 * compared with what std::filesystem reports.
 */
#include "os/scratch_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/os_error.h"
#include "os/test_support.h"

namespace os {
namespace {

namespace fs = std::filesystem;

class ScratchFileTest : public ::testing::Test {
 protected:
  TempDir temp_;
  std::string dir_ = temp_.path();
};

TEST_F(ScratchFileTest, CreatesOnlyNewFilesPrivately) {
  std::string path = dir_ + "/0.TMP";
  // Starts nonzero so that the 0 checked below must have been written by the call.
  uint16_t error = 1;
  UniqueFd fd = CreateNewFile(path, 0600, &error);
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(error, 0);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  UniqueFd again = CreateNewFile(path, 0600, &error);
  EXPECT_FALSE(again.valid());
  EXPECT_EQ(error, kErrAlreadyExists);
}

TEST_F(ScratchFileTest, NeverFollowsALinkPutInItsPlace) {
  std::string target = dir_ + "/victim";
  std::ofstream(target) << "keep";
  std::string link = dir_ + "/1.TMP";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  uint16_t error = 0;
  // O_EXCL fails on the link itself, whether or not its target exists.
  EXPECT_FALSE(CreateNewFile(link, 0600, &error).valid());
  EXPECT_EQ(error, kErrAlreadyExists);
  EXPECT_FALSE(OpenForReading(link, &error).valid());
  std::ifstream in(target);
  std::string text;
  in >> text;
  // The target's text is intact, so neither call wrote through the link.
  EXPECT_EQ(text, "keep");
}

TEST_F(ScratchFileTest, ReadsAndRemoves) {
  std::string path = dir_ + "/2.TMP";
  std::ofstream(path) << "hello";
  uint16_t error = 0;
  UniqueFd fd = OpenForReading(path, &error);
  ASSERT_TRUE(fd.valid());
  char buffer[16];
  // A read may return less than the buffer holds: 5 of 16 bytes here, then 0 at the end of the
  // file.
  EXPECT_EQ(ReadSome(fd.get(), buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(ReadSome(fd.get(), buffer), 0);
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(RemoveFile(path));
}

TEST_F(ScratchFileTest, TellsTheCurrentDirectory) {
  std::optional<std::string> cwd = CurrentDirectory();
  ASSERT_TRUE(cwd.has_value());
  EXPECT_EQ(fs::path(*cwd), fs::current_path());
}

}  // namespace
}  // namespace os

/*
 * Checks on a real temporary directory that files and directories are made with exact modes, that
 * existing ones keep theirs, and that symbolic links are refused. Each test builds its paths with
 * Path and reads the resulting bits with Mode.
 */
#include "os/own_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "os/os_error.h"
#include "os/test_support.h"

namespace os {
namespace {

class OwnFilesTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    // 0xFFFF lies outside the 07777 mask, so a missing path cannot match an expected mode.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
  }
  TempDir temp_;
  // Must stay below temp_: members are initialized in order of declaration, and this one reads
  // temp_.
  std::string dir_ = temp_.path();
};

TEST_F(OwnFilesTest, MadeWithTheExactModeWhateverTheUmask) {
  // Under 077 a plain create would turn 0640 into 0600 and 0750 into 0700, so the bits have to be
  // restored afterwards.
  for (mode_t mask : {000, 022, 027, 077}) {
    mode_t old = ::umask(mask);
    const std::string file = Path(("f" + std::to_string(mask)).c_str());
    const std::string dir = Path(("d" + std::to_string(mask)).c_str());
    // Starts at a value that is not success, so the check for 0 proves that the call wrote it.
    uint16_t error = 99;
    bool created = false;
    EXPECT_TRUE(OpenOwnFile(AT_FDCWD, file, O_WRONLY, kOwnFileMode, &error, &created).valid());
    EXPECT_EQ(MakeOwnDirectory(dir), 0);
    ::umask(old);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(created);
    EXPECT_EQ(Mode(file), 0640u) << "umask " << mask;
    EXPECT_EQ(Mode(dir), 0750u) << "umask " << mask;
  }
}

TEST_F(OwnFilesTest, ExistingFileAndDirectoryKeepTheirModes) {
  std::ofstream(Path("f")) << "text";
  ASSERT_EQ(::chmod(Path("f").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(Path("d").c_str(), 0700), 0);
  uint16_t error = 99;
  bool created = true;
  os::UniqueFd fd =
      OpenOwnFile(AT_FDCWD, Path("f"), O_WRONLY | O_APPEND, kOwnFileMode, &error, &created);
  ASSERT_TRUE(fd.valid());
  EXPECT_FALSE(created);
  EXPECT_EQ(::write(fd.get(), "+", 1), 1);
  EXPECT_EQ(Mode(Path("f")), 0600u);
  // Four bytes of "text" and the appended "+" make 5; a truncated file would hold 1.
  EXPECT_EQ(std::filesystem::file_size(Path("f")), 5u);
  EXPECT_EQ(MakeOwnDirectory(Path("d")), 0);
  EXPECT_EQ(Mode(Path("d")), 0700u);
}

TEST_F(OwnFilesTest, LinkAtTheNameIsRefusedAndLeftAlone) {
  std::ofstream(Path("target")) << "keep";
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
  ASSERT_EQ(::symlink(Path("nowhere").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("dir").c_str(), 0750), 0);
  ASSERT_EQ(::symlink(Path("dir").c_str(), Path("dirlink").c_str()), 0);
  // If a link were followed, O_TRUNC would empty "target" and creation would make "nowhere"; the
  // checks at the end look for both.
  for (const char* name : {"link", "dangling"}) {
    uint16_t error = 0;
    EXPECT_FALSE(
        OpenOwnFile(AT_FDCWD, Path(name), O_WRONLY | O_TRUNC, kOwnFileMode, &error).valid());
    EXPECT_NE(error, 0) << name;
  }
  EXPECT_EQ(MakeOwnDirectory(Path("dirlink")), kErrAccessDenied);
  EXPECT_EQ(MakeOwnDirectory(Path("target")), kErrAccessDenied);
  EXPECT_EQ(MakeOwnDirectory(Path("no/such")), kErrFileNotFound);
  std::ifstream in(Path("target"));
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  EXPECT_FALSE(std::filesystem::exists(Path("nowhere")));
}

}  // namespace
}  // namespace os

/*
 * Exercises appending, replacing and reading back on real files in a temporary directory. Besides
 * the content, the tests look at what a caller cannot see from the return value: the permission
 * bits, how symbolic links are treated and whether stray files remain.
 */
#include "os/durable_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "os/test_support.h"

namespace os {
namespace {

// Each test gets its own directory, so names such as "j" do not clash between tests.
class DurableFileTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ / name; }
  TempDir dir_;
};

TEST_F(DurableFileTest, AppendCreatesPrivatelyAndAddsAtTheEnd) {
  ASSERT_TRUE(AppendWhole(Path("j"), "one\n"));
  // The first call had to create the file; this one finds it and must add to it.
  ASSERT_TRUE(AppendWhole(Path("j"), "two\n"));
  EXPECT_EQ(ReadWholeFile(Path("j")).value_or(""), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path("j").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DurableFileTest, AppendCreatesWithTheGivenModeWhateverTheUmask) {
  // This umask would cut a plain creation with 0640 down to 0600, so the check shows that the mode
  // is set regardless. The umask belongs to the whole process and is therefore put back.
  mode_t old = ::umask(077);
  ASSERT_TRUE(AppendWhole(Path("j"), "one\n", 0640));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(Path("j").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(DurableFileTest, AppendDoesNotFollowALink) {
  ASSERT_TRUE(ReplaceDurably(Path("target"), "keep"));
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
  EXPECT_FALSE(AppendWhole(Path("link"), "x"));
  // Reading refuses the link as well, so the content is checked through the target's own name.
  EXPECT_FALSE(ReadWholeFile(Path("link")).has_value());
  EXPECT_EQ(ReadWholeFile(Path("target")).value_or(""), "keep");
}

TEST_F(DurableFileTest, ReplaceLeavesOnlyTheNewContent) {
  ASSERT_TRUE(AppendWhole(Path("j"), "old old old\n"));
  ASSERT_TRUE(ReplaceDurably(Path("j"), "new\n"));
  EXPECT_EQ(ReadWholeFile(Path("j")).value_or(""), "new\n");
  size_t entries = 0;
  // The directory must hold just "j"; a leftover temporary file would make the count 2.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) entries += e.exists();
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
  // The temporary file is made in the target's directory, so a missing directory fails at the
  // first step.
  EXPECT_FALSE(ReplaceDurably(Path("missing/j"), "x"));
  EXPECT_FALSE(ReadWholeFile(Path("missing/j")).has_value());
}

TEST_F(DurableFileTest, ReplacementHasItsModeAndReplacesALinkWithoutFollowingIt) {
  ASSERT_TRUE(ReplaceDurably(Path("target"), "keep"));
  ASSERT_EQ(::symlink(Path("target").c_str(), Path("link").c_str()), 0);
  mode_t old = ::umask(077);
  EXPECT_TRUE(ReplaceFile(Path("link"), "new", 0640));
  EXPECT_TRUE(ReplaceDurably(Path("durable"), "new", 0640));
  ::umask(old);
  // The rename replaced the link itself, so the file it pointed to keeps its content.
  EXPECT_EQ(ReadWholeFile(Path("target")).value_or(""), "keep");
  EXPECT_EQ(ReadWholeFile(Path("link")).value_or(""), "new");
  for (const char* name : {"link", "durable"}) {
    struct stat st {};
    // lstat does not follow links: had "link" remained one, the regular-file check would fail.
    ASSERT_EQ(::lstat(Path(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(st.st_mode & 0777, 0640u) << name;
  }
}

}  // namespace
}  // namespace os

/*
 * Checks the path helpers on literal texts, with both separators mixed.
 */
#include "os/path.h"

#include <gtest/gtest.h>

namespace os {
namespace {

TEST(PathTest, NativePathTurnsBackslashes) {
  EXPECT_EQ(NativePath("\\kivra\\data\\names.kvd"), "/kivra/data/names.kvd");
  EXPECT_EQ(NativePath("a/b\\c"), "a/b/c");
}

TEST(PathTest, JoinAddsOneSlash) {
  // The last row shows that JoinPath accepts a trailing backslash as a separator and leaves the
  // directory's own backslashes as they are.
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  } cases[] = {
      {"", "x.tap", "x.tap"},
      {"/srv/data", "x.tap", "/srv/data/x.tap"},
      {"/srv/data/", "x.tap", "/srv/data/x.tap"},
      {"C:\\DATA\\", "x.tap", "C:\\DATA\\x.tap"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir;
}

TEST(PathTest, BaseAndDirNameReadBothSeparators) {
  EXPECT_EQ(BaseName("a\\b/c.kvd"), "c.kvd");
  EXPECT_EQ(DirName("a\\b/c.kvd"), "a\\b");
  EXPECT_EQ(BaseName("c.kvd"), "c.kvd");
  EXPECT_EQ(DirName("c.kvd"), "");
  EXPECT_EQ(DirName("/c.kvd"), "/");
}

TEST(PathTest, EqualsIgnoreCaseIsAsciiOnly) {
  EXPECT_TRUE(EqualsIgnoreCase("PageLog.KVT", "pagelog.kvt"));
  EXPECT_FALSE(EqualsIgnoreCase("PageLog.KVT", "pagelog.kv"));
  // These bytes are the upper and lower case of one letter in Latin-1; they must differ, because
  // only A to Z are folded.
  EXPECT_FALSE(EqualsIgnoreCase("\xC4", "\xE4"));
}

}  // namespace
}  // namespace os

/*
 * Exercises in-place trimming and the comparison without regard to case, including empty,
 * all-blank and null arguments.
 */
#include "installer/toolkit/text.h"

#include <gtest/gtest.h>

#include <string>

namespace installer {
namespace {

TEST(TextTest, TrimBlanksRemovesWhiteSpaceAtBothEnds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  yes  ", "yes"},
      {"\t\r\n\v\f y e s \r\n", "y e s"},
      {"", ""},
      {" \t\n", ""},
      {"no", "no"},
  };
  for (const Case& c : cases) {
    // Trimming writes into its argument, so each literal is copied first. The result is read
    // through c_str() because the string's own size does not shrink with it.
    std::string buf = c.in;
    TrimBlanks(buf.data());
    EXPECT_STREQ(buf.c_str(), c.out) << '"' << c.in << '"';
  }
  TrimBlanks(nullptr);
}

TEST(TextTest, SameTextIgnoreCase) {
  EXPECT_EQ(SameTextIgnoreCase("C:\\Kivra\\Data\\X.TAP", "c:\\KIVRA\\data\\x.tap"), 1);
  EXPECT_EQ(SameTextIgnoreCase("", ""), 1);
  // At the fourth character the terminator meets 'd', so a prefix does not count as equal.
  EXPECT_EQ(SameTextIgnoreCase("abc", "abcd"), 0);
  EXPECT_EQ(SameTextIgnoreCase("abc", "abd"), 0);
  // Only ASCII letters fold: "[" and "{" differ from each other.
  EXPECT_EQ(SameTextIgnoreCase("[", "{"), 0);
  EXPECT_EQ(SameTextIgnoreCase(nullptr, "a"), 0);
  EXPECT_EQ(SameTextIgnoreCase("a", nullptr), 0);
}

}  // namespace
}  // namespace installer

#include "installer/toolkit/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/console.h"
#include "os/fake_console.h"

namespace installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(ConsoleTest, ReadLineKeepsAtMost256Characters) {
  std::string longest(256, 'a');
  os::FakeConsole console(longest + "\n" + longest + "bc\nnext\n\nlast");
  os::ScopedConsole scoped(console);
  char buf[kLineBufferSize + 4];
  std::memset(buf, 'X', sizeof buf);
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_EQ(std::string(buf), longest);
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_EQ(std::string(buf), longest);  // the rest of that line is dropped
  EXPECT_EQ(buf[kLineBufferSize], 'X');
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_STREQ(buf, "next");
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_STREQ(buf, "");  // an empty line is a line
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_STREQ(buf, "last");
  EXPECT_FALSE(ReadLine(buf));
  EXPECT_STREQ(buf, "");
}

TEST(ConsoleTest, ReadLineHonoursASmallerBuffer) {
  os::FakeConsole console("abcdef\n");
  os::ScopedConsole scoped(console);
  char buf[4];
  ASSERT_TRUE(ReadLine(buf, sizeof buf));
  EXPECT_STREQ(buf, "abc");
  EXPECT_FALSE(ReadLine(nullptr));
  EXPECT_FALSE(ReadLine(buf, 0));
}

TEST(ConsoleTest, PressAnyKeyTakesOneKeyAndBlanksThePrompt) {
  os::FakeConsole console("kY\n");
  os::ScopedConsole scoped(console);
  CaptureStdout();
  EXPECT_EQ(PressAnyKey(), 0);
  std::fflush(stdout);
  EXPECT_EQ(GetCapturedStdout(), "Press any key to continue...\r                            \r");
  EXPECT_EQ(console.pending(), "Y\n");
}

TEST(ConsoleTest, PressAnyKeyDoesNotWaitAtTheEndOfInput) {
  os::FakeConsole console;
  os::ScopedConsole scoped(console);
  CaptureStdout();
  EXPECT_EQ(PressAnyKey(), 0);
  std::fflush(stdout);
  EXPECT_EQ(GetCapturedStdout(), "Press any key to continue...\r                            \r");
}

}  // namespace
}  // namespace installer

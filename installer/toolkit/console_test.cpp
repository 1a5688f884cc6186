/*
 * Feeds scripted bytes through a fake console and checks both what the calls return and what input
 * they leave behind. The leftover matters because a byte of one key or line that stays unread
 * would be taken as the answer to the next prompt.
 */
#include "installer/toolkit/console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/clock.h"
#include "os/console.h"
#include "os/fake_clock.h"
#include "os/fake_console.h"

namespace installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

TEST(ConsoleTest, ReadLineKeepsAtMost256Characters) {
  std::string longest(256, 'a');
  os::FakeConsole console(longest + "\n" + longest + "bc\nnext\n\nlast");
  os::ScopedConsole scoped(console);
  // Larger than the default size ReadLine is given, and filled with X, so a write past that size
  // would show.
  char buf[kLineBufferSize + 4];
  std::memset(buf, 'X', sizeof buf);
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_EQ(std::string(buf), longest);
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_EQ(std::string(buf), longest);  // the rest of that line is dropped
  // The kept characters use indexes 0 to 255 and the NUL 256; index 257 must be untouched.
  EXPECT_EQ(buf[kLineBufferSize], 'X');
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_STREQ(buf, "next");
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_STREQ(buf, "");  // an empty line is a line
  ASSERT_TRUE(ReadLine(buf));
  EXPECT_STREQ(buf, "last");
  EXPECT_FALSE(ReadLine(buf));
  // The buffer is emptied before the read, so the previous line does not survive a failed one.
  EXPECT_STREQ(buf, "");
}

TEST(ConsoleTest, ReadLineHonoursASmallerBuffer) {
  os::FakeConsole console("abcdef\n");
  os::ScopedConsole scoped(console);
  char buf[4];
  // Size 4 leaves room for 3 characters and the NUL.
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
  // Only the k is consumed; the rest waits for the next reader.
  EXPECT_EQ(console.pending(), "Y\n");
}

TEST(ConsoleTest, PressAnyKeyTakesAllTheBytesOfOneKey) {
  // The 50 ms wait for a key's further bytes is measured on the clock in force, here this one.
  os::FakeClock clock;
  os::ScopedClock scopedClock(clock);
  struct Case {
    const char* key;
    const char* bytes;
  } cases[] = {
      {"letter", "k"},
      {"arrow up", "\x1b[A"},
      {"page down", "\x1b[6~"},
      {"control and arrow", "\x1b[1;5C"},
      {"F1", "\x1bOP"},
      {"F1 of the Linux console", "\x1b[[A"},
      {"Alt and x", "\x1bx"},
      {"two-byte character", "\xc3\xa9"},
      {"three-byte character", "\xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // The trailing n must remain: taking too few bytes would leave part of the key before it,
    // taking too many would swallow it.
    os::FakeConsole console(std::string(c.bytes) + "n\n");
    os::ScopedConsole scoped(console);
    CaptureStdout();
    EXPECT_EQ(PressAnyKey(), 0);
    GetCapturedStdout();
    EXPECT_EQ(console.pending(), "n\n");
  }

  // A lone Escape key: the key pressed after it is not taken with it.
  os::FakeConsole console("\x1b");
  // The n comes far later than the polls that fit in the 50 ms wait, so it counts as a key of its
  // own.
  console.FeedAfterPolls(1000, "n");
  os::ScopedConsole scoped(console);
  CaptureStdout();
  EXPECT_EQ(PressAnyKey(), 0);
  GetCapturedStdout();
  EXPECT_EQ(console.ReadKey(), 'n');
}

TEST(ConsoleTest, PressAnyKeyDoesNotWaitAtTheEndOfInput) {
  // With no input at all, the prompt is still written and blanked.
  os::FakeConsole console;
  os::ScopedConsole scoped(console);
  CaptureStdout();
  EXPECT_EQ(PressAnyKey(), 0);
  std::fflush(stdout);
  EXPECT_EQ(GetCapturedStdout(), "Press any key to continue...\r                            \r");
}

}  // namespace
}  // namespace installer

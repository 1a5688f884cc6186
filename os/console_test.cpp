/*
 * Checks that the standard console and its fake treat input alike, as one stream from which lines
 * and single keys are taken in turn. Each test scripts the bytes first and then reads step by
 * step, so every expectation depends on what the calls before it consumed.
 */
#include "os/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "os/fake_console.h"
#include "os/test_support.h"

namespace os {
namespace {

TEST(StandardConsoleTest, LinesAndKeysFromAPipe) {
  PipedStdin input;
  ASSERT_TRUE(input.Write("crlf\r\nk" + std::string(10, 'x') + "\nlast"));
  // A pipe reports its end only when the writing side is closed; the last line and the
  // end-of-input checks rely on it.
  input.CloseWriter();
  Console& console = StandardConsole();
  std::string line;
  ASSERT_TRUE(console.ReadLine(&line, 256));
  EXPECT_EQ(line, "crlf");
  EXPECT_EQ(console.ReadKey(), 'k');
  // ReadKey took the 'k', so ten 'x' remain and the limit of 4 keeps the first four.
  ASSERT_TRUE(console.ReadLine(&line, 4));
  EXPECT_EQ(line, "xxxx");  // the rest of the line is dropped
  int key = 0;
  ASSERT_TRUE(console.TakeWaitingKey(&key));
  EXPECT_EQ(key, 'l');
  ASSERT_TRUE(console.ReadLine(&line, 256));
  EXPECT_EQ(line, "ast");  // a last line without a line feed
  // At the end of input the three calls report it in their own ways: false, -1 and false.
  EXPECT_FALSE(console.ReadLine(&line, 256));
  EXPECT_EQ(console.ReadKey(), -1);
  EXPECT_FALSE(console.TakeWaitingKey(&key));
}

TEST(FakeConsoleTest, HeldBackBytesArriveAfterPolls) {
  FakeConsole console("a");
  // The bytes are due at poll 3: poll 1 takes 'a', poll 2 finds nothing, and poll 3 brings them in
  // and takes 'b'.
  console.FeedAfterPolls(3, "b\nline\n");
  int key = 0;
  ASSERT_TRUE(console.TakeWaitingKey(&key));
  EXPECT_EQ(key, 'a');
  EXPECT_FALSE(console.TakeWaitingKey(&key));
  ASSERT_TRUE(console.TakeWaitingKey(&key));
  EXPECT_EQ(key, 'b');
  std::string line;
  // Taking 'b' left its line feed behind, so this line is empty yet still counts as read.
  ASSERT_TRUE(console.ReadLine(&line, 256));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(console.ReadLine(&line, 256));
  EXPECT_EQ(line, "line");
  EXPECT_FALSE(console.ReadLine(&line, 256));
  EXPECT_EQ(console.ReadKey(), -1);
}

}  // namespace
}  // namespace os

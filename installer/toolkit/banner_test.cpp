/*
 * Compares the banner's complete captured output with frames built here, so that every blank and
 * line end counts. The cases sit on the limits where the layout changes: centred or wrapped, a
 * blank just past the line, and the longest text shown.
 */
#include "installer/toolkit/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/toolkit/messages.h"

namespace installer {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

const std::string kTop = "\n" + std::string(79, '*') + "\n";
const std::string kBottom = std::string(79, '*') + "\n";

// One framed line: the text left-aligned in the 75 inner columns.
std::string Framed(const std::string& text) {
  // The text must have at most 75 characters; a longer one would wrap the unsigned padding count.
  return "* " + text + std::string(75 - text.size(), ' ') + " *\n";
}

std::string Banner(const std::string& text) {
  CaptureStdout();
  // An empty text is passed with length 1, since length 0 would return before the text is looked
  // at.
  EXPECT_EQ(GWDisplayBanner(static_cast<uint16_t>(text.size() == 0 ? 1 : text.size()), text.c_str()), 0);
  return GetCapturedStdout();
}

std::string Repeat(const std::string& piece, int times, const std::string& between = "") {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i > 0 ? between : "") + piece;
  return out;
}

// In the second case 10 characters get (79 - 10 - 4) / 2 = 32 blanks before them and 75 - 42 = 33
// after, so the odd blank goes to the right.
TEST(BannerTest, TitleIsCentred) {
  EXPECT_EQ(Banner(GetMessage(kMsgTitle)),
            kTop +
                "*           Installation for Tarsk Kivra Pager Gateway Version 1.11           *\n" +
                kBottom);
  // Leading blanks of a centred text stay.
  EXPECT_EQ(Banner("  indented"),
            kTop + "* " + std::string(32, ' ') + "  indented" + std::string(33, ' ') + " *\n" + kBottom);
}

// Centring needs fewer than 75 - 2 = 73 characters. With 72 the left margin is (79 - 72 - 4) / 2 =
// 1 blank, which is all that tells the two layouts apart on the left.
TEST(BannerTest, SeventyThreeCharactersAreLeftAlignedAndSeventyTwoCentred) {
  std::string t73(73, 'a');
  EXPECT_EQ(Banner(t73), kTop + "* " + t73 + "   *\n" + kBottom);
  std::string t72(72, 'b');
  EXPECT_EQ(Banner(t72), kTop + "*  " + t72 + "   *\n" + kBottom);
}

TEST(BannerTest, LongTextWrapsAtTheLastBlankUpToTheSeventySixthCharacter) {
  // The first line is exactly 75 characters with a blank right after it;
  // the second breaks at a blank well before its end.
  std::string first = Repeat("aaaa", 14, " ") + " bbbbb";
  // These 69 characters and a blank are followed by an 8-letter word that does not fit in 75, so
  // the search backs up from offset 75 to the blank at 69.
  std::string second = Repeat("cccccc", 10, " ");
  std::string third = Repeat("dddddddd", 6, " ") + ".";
  std::string text = first + " " + second + " " + third;
  // Guards the setup: with another length the blank would no longer sit right after the full line.
  ASSERT_EQ(first.size(), 75u);
  ASSERT_EQ(text.size(), 200u);
  EXPECT_EQ(Banner(text), kTop + Framed(first) + Framed(second) + Framed(third) + kBottom);
}

TEST(BannerTest, WordLongerThanALineIsCut) {
  EXPECT_EQ(Banner(std::string(76, 'w')),
            kTop + Framed(std::string(75, 'w')) + Framed("w") + kBottom);
}

TEST(BannerTest, LineBreaksStartNewFramedLines) {
  // A break exactly at the take distance does not end the line; it gives an
  // empty framed line next.
  EXPECT_EQ(Banner(std::string(75, 'y') + "\nend"),
            kTop + Framed(std::string(75, 'y')) + Framed("") + Framed("end") + kBottom);
  // The break that ended a line is stepped over alone, so the second break is found at offset 0
  // and gives the empty line.
  EXPECT_EQ(Banner("first\n\nthird"),
            kTop + Framed("first") + Framed("") + Framed("third") + kBottom);
}

// The 1600 characters are cut to 1536. Without blanks to wrap at, they fill 20 lines of 75 and
// leave 36 for the last.
TEST(BannerTest, OverlongTextIsCutWithAWarning) {
  std::string text = Repeat("0123456789", 160);
  CaptureStderr();
  std::string out = Banner(text);
  EXPECT_EQ(GetCapturedStderr(),
            "GWDisplayBanner: Truncating text string: \"012345678901234567890123456789...\"\n");
  std::string expected = kTop;
  for (size_t at = 0; at < 1536; at += 75) expected += Framed(text.substr(at, std::min<size_t>(75, 1536 - at)));
  expected += kBottom;
  EXPECT_EQ(out, expected);
}

TEST(BannerTest, NothingToShow) {
  CaptureStdout();
  CaptureStderr();
  EXPECT_EQ(GWDisplayBanner(10, nullptr), 0);
  EXPECT_EQ(GWDisplayBanner(0, "text"), 0);
  // Passes the length check, but the text itself is empty, so not even the rows of stars appear.
  EXPECT_EQ(GWDisplayBanner(5, ""), 0);
  EXPECT_EQ(GetCapturedStderr(), "");
  EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
}  // namespace installer

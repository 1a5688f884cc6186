/*
 * Checks how text is made fit for a TAP block and how PGWTAP.INI is read. The first tests pass
 * strings straight to the checksum and cleaning functions. The settings tests run in a temporary
 * working directory, because TapReadSettings takes no path; they write a file there, or leave it
 * out, and compare both limits.
 */
#include "gateway/transport/tap_protocol.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "os/test_support.h"

namespace gateway {
namespace {

// The bytes of the example add up to 379, 0x17B. Each hex digit is added to "0", so 1 and 7 stay
// digits and B, eleven places on, becomes ";".
TEST(TapChecksumTest, ExampleBlockAndHighBits) {
  EXPECT_EQ(TapChecksum("\x02" "123\rABC\r\x03"), "17;");
  // Only the low 12 bits of the sum count: 33 times "~" (126) is 4158,
  // 0x103E.
  EXPECT_EQ(TapChecksum(std::string(33, '~')), "03>");
  // A character above 127 counts with its low 7 bits, as a 7-bit line
  // delivers it: 0xC1 counts as "A".
  EXPECT_EQ(TapChecksum("\xC1"), TapChecksum("A"));
  EXPECT_EQ(TapChecksum(""), "000");
}

TEST(TapCleanTextTest, KeepsEveryFieldInsideTheBlock) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text stays", "Call home: 555-1234", "Call home: 555-1234"},
      {"CR LF becomes one blank", "line one\r\nline two", "line one line two"},
      {"ETX, CR and tab become blanks", "a\x03" "b\rc\td", "a b c d"},
      {"ESC and DEL become blanks", "\x1b[p\x7f", " [p "},
      {"a UTF-8 character is one question mark", "Zo\xC3\xAB K\xE2\x82\xAC", "Zo? K?"},
      {"a stray byte above 127 is one question mark", "a\xE9z\xFF", "a?z?"},
      {"a cut UTF-8 sequence at the end", "ab\xE2\x82", "ab??"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // The text is cleaned in place and may shrink: the nine bytes of "Zo? K?" become six. Only the
    // first n count; what lies behind them is left over.
    size_t n = TapCleanText(text);
    EXPECT_EQ(text.substr(0, n), c.out) << c.label;
  }
  EXPECT_EQ(TapCleanField("55\r5"), "55 5");
}

class TapSettingsTest : public ::testing::Test {
 protected:
  // old_ is initialized before this body runs, so it holds the directory from before the change;
  // the destructor goes back there while dir_ still exists.
  TapSettingsTest() { std::filesystem::current_path(dir_.path()); }
  ~TapSettingsTest() override { std::filesystem::current_path(old_); }
  void Write(const std::string& name, const std::string& text) { os::WriteFile(dir_ / name, text); }
  os::TempDir dir_;
  std::filesystem::path old_ = std::filesystem::current_path();
};

TEST_F(TapSettingsTest, MissingFileGivesTheDefaults) {
  TapSettings s = TapReadSettings();
  EXPECT_EQ(s.replyByteLimit, 100);
  EXPECT_EQ(s.replyTimeout, 15u);
}

TEST_F(TapSettingsTest, ReadsTheNumbersAfterTheFirstTwoEqualsSigns) {
  struct Case {
    const char* label;
    std::string text;
    uint16_t bytes;
    uint32_t seconds;
  };
  // In the last case 95 blanks put the second equals sign at index 100, just behind the 100
  // characters that count, so only the 1 is taken.
  const Case cases[] = {
      {"two lines", "ReplyBytes=250\r\nReplyTimeout=30\r\n", 250, 30},
      {"blanks, tabs and a sign", "x= \t+40\ny=\t 7", 40, 7},
      {"names are not looked at", "=12=34", 12, 34},
      {"one equals sign keeps the second default", "ReplyBytes=60\n", 60, 15},
      {"no equals sign keeps both", "ReplyBytes 60\n", 100, 15},
      {"no digits keep the default", "a=\nb=9", 100, 9},
      {"a negative limit keeps the default", "a=-5\nb=-1", 100, 15},
      {"a byte limit beyond 16 bits keeps the default", "a=70000\nb=20", 100, 20},
      {"only the first 100 characters count", std::string(95, ' ') + "a=1\nb=2", 1, 15},
  };
  for (const Case& c : cases) {
    Write("PGWTAP.INI", c.text);
    TapSettings s = TapReadSettings();
    EXPECT_EQ(s.replyByteLimit, c.bytes) << c.label;
    EXPECT_EQ(s.replyTimeout, c.seconds) << c.label;
  }
}

TEST_F(TapSettingsTest, FileNameIgnoresLetterCase) {
  Write("pgwtap.ini", "a=55\nb=5\n");
  TapSettings s = TapReadSettings();
  EXPECT_EQ(s.replyByteLimit, 55);
  EXPECT_EQ(s.replyTimeout, 5u);
}

}  // namespace
}  // namespace gateway

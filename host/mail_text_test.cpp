/*
 * Checks WrapBodyText against a table of small bodies and then against one body long enough to
 * need over a thousand cuts.
 */
#include "host/mail_text.h"

#include <gtest/gtest.h>

namespace host {
namespace {

struct WrapCase {
  const char* label;
  std::string body;
  std::string separator;
  uint16_t width;
  bool tabs;
  std::string expected;
};

TEST(WrapBodyText, JoinsLinesAndPiecesWithTheSeparator) {
  // With "aaa bbb ccc" and width 7 the blank at index 7 is the last one within reach, so the first
  // piece keeps all 7 characters. In the last row two tabs make 16 blanks: 10 go out, the blank at
  // the cut is dropped and 5 stay before the x.
  const WrapCase cases[] = {
      {"empty body", "", " ", 80, true, ""},
      {"one short line, no line end after it", "Call home", "\r\n", 80, true, "Call home"},
      {"lines joined", "one\ntwo\r\nthree", " ", 80, true, "one two three"},
      {"empty line kept", "a\n\nb", "|", 80, true, "a||b"},
      {"cut at the last blank", "aaa bbb ccc", "|", 7, false, "aaa bbb|ccc"},
      {"blank just past the width", "abcd efgh", "|", 4, false, "abcd|efgh"},
      {"no blank: cut at the width", "abcdefghij", "|", 4, false, "abcd|efgh|ij"},
      {"width 0: no cutting", "abcdefghij", "|", 0, false, "abcdefghij"},
      {"tabs to the next stop", "a\tb\tc", "|", 80, true, "a       b       c"},
      {"tabs kept", "a\tb", "|", 80, false, "a\tb"},
      {"expanded tabs count for the width", "\t\tx", "|", 10, true, "          |     x"},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WrapBodyText(c.body, c.separator, c.width, c.tabs), c.expected);
  }
}

TEST(WrapBodyText, LongBodyKeepsEveryCharacter) {
  std::string body(100000, 'x');
  std::string text = WrapBodyText(body, " ", 80, true);
  // 100000 / 80 is 1250 full pieces, with 1249 separators between them.
  EXPECT_EQ(text.size(), body.size() + body.size() / 80 - 1);
  EXPECT_EQ(text.substr(0, 81), std::string(80, 'x') + " ");
}

}  // namespace
}  // namespace host

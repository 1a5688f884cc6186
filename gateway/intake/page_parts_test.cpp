/*
 * Drives the splitter from one table: each case gives a text, a page length and the most parts
 * allowed, and names the exact pages expected.
 */
#include "gateway/intake/page_parts.h"

#include <gtest/gtest.h>

namespace gateway {
namespace {

using Pages = std::vector<std::string>;

TEST(PageSplitPartsTest, TextsAndTheirPages) {
  // The text of a full part in a page of 20 when the number takes four characters.
  const std::string x16(16, 'x');
  // 9 parts of 15 behind "i/11 ", then 14 behind "10/11 " and the last one.
  Pages eleven;
  // Eleven is the fewest for 150 characters: ten parts would hold 9 * 15 + 14 = 149, one too few,
  // although the case allows twelve.
  for (int i = 1; i <= 9; ++i) eleven.push_back(std::to_string(i) + "/11 " + std::string(15, 'x'));
  eleven.push_back("10/11 " + std::string(14, 'x'));
  eleven.push_back("11/11 x");
  // In "one over" the blank at position 14 lies within 13 to 16, so the first part ends there with
  // 14 characters, though 16 would fit.
  struct Case {
    const char* label;
    std::string text;
    size_t length;
    size_t parts;
    Pages pages;
  };
  // With a length of 20, "1/2 " leaves 16 characters for the text; a blank
  // counts from position 13 (the last fifth) up to 16 (just behind).
  const Case cases[] = {
      {"short", "Call home", 20, 3, {"Call home"}},
      {"exactly the length", "abcdefghij klmnopqrs", 20, 3, {"abcdefghij klmnopqrs"}},
      {"one over", "aaaa bbbb cccc dddd e", 20, 3, {"1/2 aaaa bbbb cccc", "2/2 dddd e"}},
      {"a word across the boundary", "The server room is on fire now", 20, 3,
       {"1/2 The server room", "2/2 is on fire now"}},
      {"a blank just behind the room", x16 + " bbbb", 20, 3, {"1/2 " + x16, "2/2 bbbb"}},
      {"a blank before the last fifth is passed over", "ab cdefghijklmnopqrstuvwxyz", 20, 3,
       {"1/2 ab cdefghijklmno", "2/2 pqrstuvwxyz"}},
      {"no blank at all", std::string(40, 'x'), 20, 3,
       {"1/3 " + x16, "2/3 " + x16, "3/3 " + std::string(8, 'x')}},
      {"more than the parts allow", std::string(60, 'x'), 20, 3,
       {"1/3 " + x16, "2/3 " + x16, "3/3 " + x16}},
      {"one part allowed", std::string(30, 'x'), 20, 1, {std::string(20, 'x')}},
      {"no room for a number", "abcdefgh", 4, 3, {"abcd"}},
      {"ten parts and more have longer numbers", std::string(150, 'x'), 20, 12, eleven},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Pages pages = PageSplitParts(c.text, c.length, c.parts);
    EXPECT_EQ(pages, c.pages);
    // The number counts towards the length, so the whole page is measured.
    for (const std::string& page : pages) EXPECT_LE(page.size(), c.length);
  }
}

}  // namespace
}  // namespace gateway

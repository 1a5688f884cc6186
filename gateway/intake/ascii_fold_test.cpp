#include "gateway/intake/ascii_fold.h"

#include <gtest/gtest.h>

#include <string>

namespace gateway {
namespace {

TEST(AsciiFoldTest, SpellsTextInAscii) {
  const struct {
    std::string text, folded;
  } cases[] = {
      {"Call home at 5", "Call home at 5"},
      {"Grüße aus Köln – 5 €", "Grusse aus Koln - 5 EUR"},
      {"“Ça va?” ½ … Æ", "\"Ca va?\"  1/2 ... AE"},
      {"Привет, Ελληνικά", "Privet, Ellenika"},
      {"５５５-１２３４", "555-1234"},
      {"£3 ¥5", "GBP3 JPY5"},
      // No ASCII spelling: left for the protocol's rule ("?").
      {"ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(AsciiFold(c.text), c.folded) << c.text;
}

TEST(AsciiFoldTest, InPlaceKeepsToTheRoom) {
  std::string buffer = "Straße|###";
  const size_t bytes = std::string("Straße").size();
  EXPECT_EQ(AsciiFoldInPlace({buffer.data(), bytes}, bytes), 7u);
  EXPECT_EQ(buffer.substr(0, 7), "Strasse");
  // Longer than the room: cut there, nothing beyond it written.
  std::string small = "\xC2\xBD|##";  // "½"
  EXPECT_EQ(AsciiFoldInPlace({small.data(), 3}, 2), 3u);
  EXPECT_EQ(small, " 1/##");
}

}  // namespace
}  // namespace gateway

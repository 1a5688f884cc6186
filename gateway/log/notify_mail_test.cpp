#include "gateway/log/notify_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gateway {
namespace {

// The lines NotifyLineLength cuts a body into.
std::vector<size_t> LineLengths(const std::string& body) {
  std::vector<size_t> lengths;
  std::string_view rest = body;
  while (!rest.empty()) {
    size_t n = NotifyLineLength(static_cast<uint16_t>(rest.size()), rest);
    lengths.push_back(n);
    rest.remove_prefix(n);
  }
  return lengths;
}

TEST(NotifyLineLengthTest, CutsBodiesIntoLines) {
  std::string blankAt60(120, 'x');
  blankAt60[60] = ' ';
  std::string blankAt81(120, 'x');
  blankAt81[81] = ' ';
  std::string twoBlanks(100, 'x');
  twoBlanks[10] = ' ';
  twoBlanks[80] = ' ';
  const struct {
    const char* label;
    std::string body;
    std::vector<size_t> lines;
  } cases[] = {
      {"200 characters without blanks", std::string(200, 'x'), {81, 81, 38}},
      {"exactly 80 characters", std::string(80, 'x'), {80}},
      {"81 characters", std::string(81, 'x'), {81}},
      {"blank at 60", blankAt60, {61, 59}},
      {"blank just beyond the first 81", blankAt81, {81, 39}},
      {"the last blank counts", twoBlanks, {81, 19}},
  };
  for (const auto& c : cases) EXPECT_EQ(LineLengths(c.body), c.lines) << c.label;
}

TEST(NotifyLineLengthTest, LineEndsWithItsBlank) {
  std::string body(120, 'x');
  body[60] = ' ';
  uint16_t n = NotifyLineLength(static_cast<uint16_t>(body.size()), body);
  EXPECT_EQ(body.substr(0, n), std::string(60, 'x') + " ");
}

}  // namespace
}  // namespace gateway

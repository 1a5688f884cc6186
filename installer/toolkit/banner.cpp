#include "installer/toolkit/banner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "installer/toolkit/console.h"

namespace installer {
namespace {

constexpr size_t kWidth = ConsoleWidth;
// "* " before and " *" after every text line.
constexpr size_t kInner = kWidth - 4;

void PrintFramed(std::string_view line) {
  std::string framed = "* ";
  framed.append(line);
  framed.append(kInner - line.size(), ' ');
  framed.append(" *\n");
  std::fputs(framed.c_str(), stdout);
}

}  // namespace

int GWDisplayBanner(uint16_t length, const char* text) {
  if (text == nullptr || length == 0) return 0;
  size_t size = ::strnlen(text, kBannerMax + 1);
  if (size > kBannerMax) {
    size = kBannerMax;
    std::fprintf(stderr, "GWDisplayBanner: Truncating text string: \"%30.30s...\"\n", text);
  }
  std::string_view work(text, size);
  if (work.empty()) return 0;

  const std::string stars(kWidth, '*');
  std::printf("\n%s\n", stars.c_str());

  if (work.size() < kInner - 2 && work.find('\n') == std::string_view::npos) {
    std::string line((kWidth - work.size() - 4) / 2, ' ');
    line.append(work);
    PrintFramed(line);
  } else {
    size_t cursor = 0;
    size_t remaining = work.size();
    bool afterBreak = false;
    while (cursor < work.size() && remaining > 0) {
      if (afterBreak) {
        ++cursor;
        --remaining;
      } else {
        while (cursor < work.size() && work[cursor] == ' ') {
          ++cursor;
          --remaining;
        }
      }
      size_t take = std::min(kInner, remaining);
      if (take < remaining) {
        // The last blank at or before the first character past the line;
        // without one the word is cut at the full width.
        for (size_t at = take; at >= 1; --at) {
          if (work[cursor + at] == ' ') {
            take = at;
            break;
          }
        }
      }
      // A line break exactly at the take distance does not end this line;
      // it gives an empty framed line next.
      size_t lf = work.substr(cursor, take).find('\n');
      afterBreak = lf != std::string_view::npos;
      if (afterBreak) take = lf;
      PrintFramed(work.substr(cursor, take));
      remaining -= take;
      cursor += take;
    }
  }
  std::printf("%s\n", stars.c_str());
  return 0;
}

}  // namespace installer

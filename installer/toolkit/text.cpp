/*
 * Works byte by byte on zero-terminated strings with its own ASCII tables of blanks and capitals,
 * so results do not depend on the process locale.
 */
#include "installer/toolkit/text.h"

#include <cstring>

namespace installer {
namespace {

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void TrimBlanks(char* text) {
  if (text == nullptr) return;
  size_t start = 0;
  while (IsWhite(text[start])) ++start;
  size_t end = std::strlen(text + start) + start;
  while (end > start && IsWhite(text[end - 1])) --end;
  // Source and target can overlap, hence memmove: "  yes  " has start 2 and end 5, so three bytes
  // move to the front.
  std::memmove(text, text + start, end - start);
  text[end - start] = '\0';
}

int SameTextIgnoreCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  for (;; ++a, ++b) {
    if (Lower(*a) != Lower(*b)) return 0;
    // The two characters already match here, so this one test covers both ends.
    if (*a == '\0') return 1;
  }
}

}  // namespace installer

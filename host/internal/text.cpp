/*
 * Clips, folds and trims text byte by byte, independent of the locale, copying only where the
 * caller needs its own characters.
 */
#include "host/internal/text.h"

#include <algorithm>
#include <cstring>

namespace host {

uint16_t CopyOut(std::string_view text, char* buffer, uint16_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // size is at least 1 here, so the subtraction cannot wrap; with size 4, "abcde" becomes "abc"
  // and the terminator.
  size_t n = std::min<size_t>(text.size(), size - 1u);
  if (n > 0) std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<uint16_t>(n);
}

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace host

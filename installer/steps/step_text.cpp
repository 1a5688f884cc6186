/*
 * Joins, searches and upper-cases strings for the installer's steps, folding only ASCII letters,
 * whatever the locale.
 */
#include "installer/steps/step_text.h"

namespace installer {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool EndsInSeparator(std::string_view text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

size_t FindLastIgnoringCase(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return std::string::npos;
  // Tries the last fitting position first: sizes 5 and 2 start at 3. Testing before the decrement
  // lets position 0 be tried without wrapping. An empty needle matches at text.size().
  for (size_t at = text.size() - needle.size() + 1; at-- > 0;) {
    bool same = true;
    for (size_t i = 0; i < needle.size() && same; ++i) same = Upper(text[at + i]) == Upper(needle[i]);
    if (same) return at;
  }
  return std::string::npos;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && !EndsInSeparator(path)) path += '/';
  path += name;
  return path;
}

}  // namespace installer

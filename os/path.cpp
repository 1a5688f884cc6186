/*
 * Path helpers that work on the text alone and never ask the file system. BaseName and DirName
 * return views into the caller's text, so that text must outlive them.
 */
#include "os/path.h"

namespace os {

std::string NativePath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // The empty test comes first because back() on an empty string is undefined.
  if (!out.empty() && !IsSeparator(out.back())) out += kSeparator;
  out += name;
  return out;
}

static size_t LastSeparator(std::string_view path) {
  // i is one above the index looked at, so the unsigned counter stops at 0 without wrapping.
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i - 1;
  }
  return std::string_view::npos;
}

std::string_view BaseName(std::string_view path) {
  size_t pos = LastSeparator(path);
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view DirName(std::string_view path) {
  size_t pos = LastSeparator(path);
  if (pos == std::string_view::npos) return {};
  // Keeps the separator for a name in the root, so "/c.kvd" gives "/" and not "".
  if (pos == 0) return path.substr(0, 1);
  return path.substr(0, pos);
}

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace os

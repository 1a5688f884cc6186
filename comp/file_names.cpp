/*
 * Works on a copy of the name, searching for the dot only from the last component on.
 */
#include "comp/file_names.h"

namespace comp {

std::string CompressedFileName(std::string_view name) {
  std::string result(name);
  size_t base = result.find_last_of("\\/:");
  base = base == std::string::npos ? 0 : base + 1;
  size_t dot = result.find('.', base);
  if (dot == std::string::npos) {
    result += ".Z";
  } else if (result.size() - dot <= 3) {
    // For a.ab, 4 - 1 = 3: index dot + 3 is already the end.
    result += 'Z';
  } else {
    result[dot + 3] = 'Z';
  }
  return result;
}

}  // namespace comp

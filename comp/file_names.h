// Names of compressed files.
#ifndef COMP_FILE_NAMES_H_
#define COMP_FILE_NAMES_H_

#include <string>
#include <string_view>

namespace comp {

// The name of the compressed form of `name`. In the last component (after
// the last '\', '/' or ':') the first '.' is found: without one ".Z" is
// appended; when the text from the dot on has at most 3 characters "Z" is
// appended; otherwise the fourth character from the dot becomes 'Z', so
// that README.TXT becomes README.TXZ.
std::string CompressedFileName(std::string_view name);

}  // namespace comp

#endif  // COMP_FILE_NAMES_H_

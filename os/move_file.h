// Putting a finished file in place under its final name.
#pragma once

#include <cstdint>
#include <string_view>

namespace os {

// Renames `from` to `to` when `to` does not exist, atomically: a reader
// sees no file or the whole one. 0 on success; 183 (kErrAlreadyExists)
// when `to` exists (nothing changed); another error code (os_error.h)
// otherwise.
[[nodiscard]] uint16_t MoveNoReplace(std::string_view from, std::string_view to);

}  // namespace os

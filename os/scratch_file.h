// Files a program makes for itself and removes again: the current
// directory, a new file created exclusively, reading and removing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "os/files.h"

namespace os {

// The process's current directory; nothing when it cannot be told.
std::optional<std::string> CurrentDirectory();

// Creates a new file (O_CREAT | O_EXCL, so an existing file or link of that
// name is never opened) for writing with the given mode. Gives the
// descriptor, or an invalid one with the error code (os_error.h) in *error
// (kErrAlreadyExists when the name is taken).
UniqueFd CreateNewFile(std::string_view path, unsigned mode, uint16_t* error);

// Opens a regular file for reading without following a final symbolic
// link. Gives the descriptor, or an invalid one with the code in *error.
UniqueFd OpenForReading(std::string_view path, uint16_t* error);

// Reads up to buffer.size() bytes, retrying on interruption. Gives the
// number read (0 at the end of the file), or -1 on an error.
long ReadSome(int fd, std::span<char> buffer);

// Removes a file; true when it is gone afterwards.
bool RemoveFile(std::string_view path);

}  // namespace os

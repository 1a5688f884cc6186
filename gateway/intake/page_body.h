// The body of a mail message as page text, read through a temporary file.
#pragma once

#include <cstdint>
#include <span>

#include "host/host_types.h"

namespace gateway {

// Copies up to where.size() characters of the standard body of the open
// mail message into where and gives the number copied. The host writes the
// body, wrapped at 80 characters with a blank between the pieces of a long
// line and tabs turned into blanks, into a temporary file "<n>.TMP" (the
// first n from 0 to 32767 whose name is free) in the current directory;
// the file is created exclusively with mode 0600, read back only when the
// name still leads to that same file, and deleted afterwards.
// Zero characters of the body are left out. A body that cannot be written
// or read, or no free name, gives 0.
uint16_t PageBodyText(HostHandle message, std::span<char> where);

}  // namespace gateway

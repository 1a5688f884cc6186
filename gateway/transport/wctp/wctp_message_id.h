// The messageID of a page: the same for every attempt at the same page,
// different for every other page. It is derived from what identifies the
// page in its mail file (the caller's parts, e.g. the mail file, the
// message's note id and posting time, the recipient's number and address),
// so it needs no state of its own and survives a restart.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace gateway {

// 32 lower-case hexadecimal characters (the first 128 bits of the SHA-256
// of the parts, each preceded by its length so that no two lists of parts
// run together the same way).
std::string WctpMessageId(std::initializer_list<std::string_view> parts);

}  // namespace gateway

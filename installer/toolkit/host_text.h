// The host's text for a status, as the error texts of the installer use it
// (string resources of module 0). Kept behind one function so that the
// toolkit does not depend on the host library; the program puts the host's
// lookup in force at start-up, and tests put their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace installer {

// Looks up the text of a host status: true and the text in buf (cut to
// size - 1 characters and NUL-ended), or false and an empty buf when the
// host has none.
using HostTextLoader = bool (*)(uint16_t code, char* buf, size_t size);

// Puts a loader in force; nullptr restores the default, which has no text
// for any status.
void SetHostTextLoader(HostTextLoader loader);

// The text of a host status through the loader in force. buf must hold
// size bytes; nothing is written when buf is null or size is 0.
bool LoadHostText(uint16_t code, char* buf, size_t size);

}  // namespace installer

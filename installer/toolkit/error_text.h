// Error texts of the installer and two thin wrappers of the standard
// library's error facilities.
#pragma once

#include <cstdint>

namespace installer {

// Kinds of code that GWErrorFormatText turns into text.
inline constexpr uint16_t kErrTypeSystem = 0;    // an errno value: its standard text
inline constexpr uint16_t kErrTypeMessage = 32;  // an installer message number
inline constexpr uint16_t kErrTypeHost = 64;     // a host status: the host's text

// Writes one line of text for code into out (at most outLength - 1
// characters and a NUL) and gives 0; -1 when prefix or out is null or
// outLength is 0. The line is: the local time "HH:MM:SS " when timeFlag
// is set, four blanks when indent is set, the prefix when it fits, then the
// text for code of the given type. When that text is empty and code is not
// 0, "OS/STDLIB/VIM Error: 0x%08lX,  %lu (dec) " with the code follows. An
// unknown type adds no text and prints message 67 on standard output.
[[nodiscard]] int GWErrorFormatText(uint32_t code, uint16_t type, uint16_t timeFlag,
                                    uint16_t indent, const char* prefix, char* out,
                                    uint16_t outLength);

// The last error number the standard library recorded (errno).
int LastSystemError();

// Deletes a file (an entry whose exact name is missing is found ignoring
// case; directories are not deleted) and gives 0. On failure *error is the
// system's error number and the result -1; a null path gives 22 and -1, a
// null error word -1 alone.
[[nodiscard]] int RemoveFile(const char* path, uint16_t* error);

}  // namespace installer

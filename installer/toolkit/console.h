// The installer's console conventions: geometry, the pause for any key and
// line input. Everything is written to the standard output stream; lines
// and keys are read from the console in force (os/console.h).
#pragma once

#include <cstddef>

namespace installer {

// Lines of one page of a displayed text file.
inline constexpr int ConsoleLinesPerPage = 23;
// Columns of one output line: the banner is this wide, and a displayed text
// file is read with this as its line maximum.
inline constexpr int ConsoleWidth = 79;

// Characters ReadLine keeps of one line; its buffer holds one more.
inline constexpr size_t kLineMax = 256;
inline constexpr size_t kLineBufferSize = kLineMax + 1;

// Flushes standard output, prints "Press any key to continue...", waits for
// one key without echo, then blanks the prompt out and leaves the cursor at
// the start of the line. A key is all the bytes a terminal sends for it: an
// escape sequence (an arrow, Page Down, a function key, a key with Alt) or
// one UTF-8 character. At the end of input it does not wait. Gives 0.
int PressAnyKey();

// Flushes standard output (so that a prompt shows), then reads the next
// line of standard input into buffer without its line end,
// keeping at most kLineMax characters (fewer when size is smaller: at most
// size - 1) and dropping the rest of a longer line; always ends the buffer
// with a NUL. False at the end of input (or for a null buffer or size 0);
// an empty line is a line.
bool ReadLine(char* buffer, size_t size = kLineBufferSize);

}  // namespace installer

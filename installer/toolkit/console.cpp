#include "installer/toolkit/console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/console.h"

namespace installer {

int PressAnyKey() {
  std::fflush(stdout);
  std::fputs("Press any key to continue...", stdout);
  // The prompt has no line end; without this it would stay in the buffer
  // while the program waits.
  std::fflush(stdout);
  (void)os::CurrentConsole().ReadKey();
  std::fputs("\r                            \r", stdout);
  return 0;
}

bool ReadLine(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  // Input bypasses the standard streams, so a prompt written without a line
  // end must be put on screen here.
  std::fflush(stdout);
  std::string line;
  if (!os::CurrentConsole().ReadLine(&line, std::min(kLineMax, size - 1))) return false;
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  return true;
}

}  // namespace installer

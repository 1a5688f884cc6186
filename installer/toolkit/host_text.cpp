#include "installer/toolkit/host_text.h"

#include <cstring>

namespace installer {
namespace {

HostTextLoader g_loader = nullptr;

}  // namespace

void SetHostTextLoader(HostTextLoader loader) { g_loader = loader; }

bool LoadHostText(uint16_t code, char* buf, size_t size) {
  if (buf == nullptr || size == 0) return false;
  buf[0] = '\0';
  if (g_loader == nullptr) return false;
  bool found = g_loader(code, buf, size);
  // Whatever the loader did, the text ends inside the buffer.
  buf[size - 1] = '\0';
  if (!found) buf[0] = '\0';
  return found && buf[0] != '\0';
}

}  // namespace installer

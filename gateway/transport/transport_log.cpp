/*
 * Turns a message number into one line on standard error, by looking up its text and putting the
 * argument in place of the first %s.
 */
#include "gateway/transport/transport_log.h"

#include <cstdio>
#include <string>

#include "gateway/messages.h"

namespace gateway {

void StandardErrorLog(uint16_t message, uint16_t hostStatus, std::string_view arg) {
  std::string_view text = GatewayMessageText(message);
  std::string line;
  size_t at = text.find("%s");
  if (at == std::string_view::npos) {
    // A text without %s drops the argument.
    line = text;
  } else {
    line.append(text.substr(0, at)).append(arg).append(text.substr(at + 2));
  }
  if (hostStatus != 0) line += " (status " + std::to_string(hostStatus) + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace gateway

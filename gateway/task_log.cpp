/*
 * Passes numbered messages of the gateway's string table to the host's logger; a message with
 * several arguments is formatted here, joined with the text of its status and logged as finished
 * text at the message's own level.
 */
#include "gateway/task_log.h"

#include <array>
#include <span>

#include "gateway/messages.h"
#include "host/host.h"

namespace gateway {
namespace {

// The longest message and line.
constexpr size_t kLogLineMax = 512;

}  // namespace

void TaskLogMessage(uint16_t message, HostStatus extra, std::string_view arg) {
  HostLogMessage(message, kGatewayModule, extra, arg);
}

void TaskLogMessageDetail(uint16_t message, HostStatus extra, std::string_view arg,
                          std::string_view detail) {
  HostLogMessageDetail(message, kGatewayModule, extra, arg, detail);
}

void TaskLogFormatted(uint16_t message, HostStatus extra,
                      std::initializer_list<std::string_view> args) {
  std::array<char, kLogLineMax> format{};
  (void)HostLoadString(kGatewayModule, message, format.data(), format.size());
  std::array<char, kLogLineMax> line{};
  uint16_t length = HostFormatText(line.data(), line.size(), format.data(),
                                   std::span<const std::string_view>(args.begin(), args.size()));
  // The status text is added to a string outside the fixed buffer, so kLogLineMax limits the
  // formatted message alone.
  std::string text(line.data(), length);
  if (extra != 0) {
    // As HostLogMessage shows an additional status: the host's text for it,
    // else the gateway's (a page's reason), else its number.
    std::array<char, 256> reason{};
    // Bits outside the mask play no part in the lookups or in the number shown. An error 300 known
    // to neither module ends the line with ": status 300".
    const uint16_t error = extra & kHostErrorMask;
    uint16_t n = HostLoadString(kHostModule, error, reason.data(), reason.size());
    if (n == 0) n = HostLoadString(kGatewayModule, error, reason.data(), reason.size());
    text += n > 0 ? ": " + std::string(reason.data(), n) : ": status " + std::to_string(error);
  }
  HostLogTextAt(HostStringLevel(kGatewayModule, message), text);
}

}  // namespace gateway

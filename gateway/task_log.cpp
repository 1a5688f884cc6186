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

void TaskLogFormatted(uint16_t message, HostStatus extra,
                      std::initializer_list<std::string_view> args) {
  std::array<char, kLogLineMax> format{};
  (void)HostLoadString(kGatewayModule, message, format.data(), format.size());
  std::array<char, kLogLineMax> line{};
  uint16_t length = HostFormatText(line.data(), line.size(), format.data(),
                                   std::span<const std::string_view>(args.begin(), args.size()));
  HostLogMessage(kMsgText, kGatewayModule, extra, std::string_view(line.data(), length));
}

}  // namespace gateway

#include "gateway/transport/transport_log.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "gateway/messages.h"

namespace gateway {
namespace {

void StandardErrorSink(uint16_t message, std::string_view arg, uint16_t hostStatus) {
  std::string_view text = GatewayMessageText(message);
  std::string line;
  size_t at = text.find("%s");
  if (at == std::string_view::npos) {
    line = text;
  } else {
    line.append(text.substr(0, at)).append(arg).append(text.substr(at + 2));
  }
  if (hostStatus != 0) line += " (status " + std::to_string(hostStatus) + ")";
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::atomic<TransportLogSink> g_sink{nullptr};

}  // namespace

void TransportLog(uint16_t message, std::string_view arg, uint16_t hostStatus) {
  TransportLogSink sink = g_sink.load(std::memory_order_acquire);
  (sink != nullptr ? sink : StandardErrorSink)(message, arg, hostStatus);
}

void SetTransportLogSink(TransportLogSink sink) { g_sink.store(sink, std::memory_order_release); }

}  // namespace gateway

/*
 * Keeps one process-wide function pointer in an atomic, so threads may ask while it is replaced;
 * each question runs the source anew.
 */
#include "gateway/transport/data_directory.h"

#include <atomic>

namespace gateway {
namespace {
std::atomic<DataDirectorySource> g_source{nullptr};
}  // namespace

std::optional<std::string> DataDirectory() {
  DataDirectorySource source = g_source.load(std::memory_order_acquire);
  if (source == nullptr) return std::nullopt;
  return source();
}

void SetDataDirectorySource(DataDirectorySource source) {
  g_source.store(source, std::memory_order_release);
}

}  // namespace gateway

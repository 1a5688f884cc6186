/*
 * In a check, gathers the problems in order under the current document; otherwise the last error's
 * text replaces any earlier failure, and warnings and notes are dropped.
 */
#include "gateway/config/config_report.h"

#include <algorithm>

namespace gateway {

void ConfigReport::Add(ConfigSeverity severity, std::string text) {
  if (!collect) {
    if (severity == ConfigSeverity::kError) failure = std::move(text);
    return;
  }
  problems.push_back({severity, where, std::move(text)});
}

size_t ConfigReport::Count(ConfigSeverity severity) const {
  return static_cast<size_t>(
      std::count_if(problems.begin(), problems.end(),
                    [&](const ConfigProblem& p) { return p.severity == severity; }));
}

}  // namespace gateway

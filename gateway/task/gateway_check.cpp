#include "gateway/task/gateway_check.h"

#include <array>
#include <string>

#include "gateway/config/config_load.h"
#include "gateway/messages.h"
#include "gateway/task/gateway_main.h"
#include "host/host.h"

namespace gateway {
namespace {

// The Kivra build from which the gateway runs (Release 3), as GatewayMain
// has it.
constexpr uint16_t kLowestHostBuild = 94;

uint16_t SeverityMessage(ConfigSeverity severity) {
  switch (severity) {
    case ConfigSeverity::kError: return kMsgCheckError;
    case ConfigSeverity::kWarning: return kMsgCheckWarning;
    case ConfigSeverity::kNote: return kMsgCheckNote;
  }
  return kMsgCheckError;
}

// The text of a line's additional status, as the host shows it: its own
// text for the status, else the gateway's message of that number.
std::string ExtraText(uint16_t status) {
  std::array<char, 256> text{};
  uint16_t length = HostLoadString(kHostModule, status & kHostErrorMask, text.data(), text.size());
  if (length > 0) return std::string(text.data(), length);
  std::string own = GatewayFormat(status & kHostErrorMask);
  return own.empty() ? "status " + std::to_string(status & kHostErrorMask) : own;
}

}  // namespace

int GatewayCheck(const GatewayCheckOptions& options, std::FILE* out) {
  PagerGatewayConfig config;
  ConfigReport report;
  report.collect = true;
  report.testPorts = options.testPorts;
  // What the modem driver and the modem command file would log is told.
  ModemDriver modem([&report](uint16_t message, uint16_t hostStatus, std::string_view arg) {
    std::string text = GatewayFormat(message, {arg});
    if (hostStatus != 0) text += ": " + ExtraText(hostStatus);
    report.Add(ConfigSeverity::kError, text);
  });
  PageLog pageLog;

  if (GatewayGetServerName(config) != 0) {
    report.Add(ConfigSeverity::kError, GatewayFormat(kMsgNoServerInfo));
  } else {
    std::fprintf(out, "%s\n", GatewayFormat(kMsgCheckStart, {config.serverName}).c_str());
    (void)ConfigLoad(&config, &modem, &pageLog, &report);
    if (config.hostBuild != 0 && config.hostBuild < kLowestHostBuild) {
      report.Add(ConfigSeverity::kError,
                 GatewayFormat(kMsgNeedsRelease3) + ": " +
                     GatewayFormat(kMsgCheckBuild, {std::to_string(config.hostBuild)}));
    }
  }

  for (const ConfigProblem& p : report.problems) {
    const std::string text = p.where.empty() ? p.text : p.where + ": " + p.text;
    std::fprintf(out, "%s\n", GatewayFormat(SeverityMessage(p.severity), {text}).c_str());
  }
  const size_t errors = report.Count(ConfigSeverity::kError);
  const std::string warnings = std::to_string(report.Count(ConfigSeverity::kWarning));
  if (errors == 0) {
    std::fprintf(out, "%s\n", GatewayFormat(kMsgCheckLoads, {warnings}).c_str());
  } else {
    std::fprintf(out, "%s\n",
                 GatewayFormat(kMsgCheckFails, {std::to_string(errors), warnings}).c_str());
  }
  std::fflush(out);
  return errors == 0 ? 0 : 1;
}

}  // namespace gateway

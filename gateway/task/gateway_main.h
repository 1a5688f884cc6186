// The task body of vorpex: the single-instance guard, the start (title,
// server name, configuration), the polling loop and the orderly stop. The
// task body makes what the run works with (the configuration, the modem
// driver, the page log, the TAP context) and hands each part what it uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/log/page_log.h"
#include "gateway/pager_config.h"
#include "gateway/task/task_runtime.h"

namespace gateway {

// The lock that marks a running gateway on this computer.
inline constexpr char kInstanceLockName[] = "\\SEM\\TARSK\\PAGER\\BRAVIK";

// The task body TaskRun calls. Always 0; every failure is logged, and a
// start that failed (or a lock that could not be taken for another reason
// than a running gateway) sets task.exitStatus to 1.
uint16_t GatewayMain(TaskContext& task, int argc, char** argv);

// Takes the instance lock into config.semaphore. 0 when this is the only
// gateway; otherwise the system's code (183 when another gateway holds it)
// after kMsgAlreadyRunning or kMsgSemaphoreError and then kMsgTerminating were
// logged.
[[nodiscard]] uint16_t GatewayLockInstance(PagerGatewayConfig& config);

// Fills config.serverName with this server's common name. 0, or
// kMsgNoServerInfo when the host cannot tell the server's name.
[[nodiscard]] uint16_t GatewayGetServerName(PagerGatewayConfig& config);

// The common name of a server name: "CN=Hub/OU=Paging/O=Org" gives "Hub";
// a name without "CN=" is taken whole. At most 80 characters.
std::string GatewayCommonName(std::string_view fullName);

// Logs "Service %s unloaded" and posts the daily summary of every service of
// config into the page log, in list order, then releases the services and
// the modem script.
void ServiceUnloadAll(PagerGatewayConfig& config, PageLog& pageLog);

}  // namespace gateway

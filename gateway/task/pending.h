// Operations of the modem layer and the mail scan that the task core and
// the configuration call. Until their own libraries provide them, these are
// the smallest bodies that let vorpex start, poll and stop: no modem file
// is read, the port test succeeds without opening a port, and a scan leaves
// the mail file untouched. Each declaration moves out of here when its
// library comes in; the page log's operations come from gateway/log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/config/pager_config.h"
#include "gateway/log/page_log.h"

namespace gateway {

// The modem command file (fileName may get ".TAP" appended in place).
[[nodiscard]] uint16_t ModemScriptLoad(std::string* fileName, ModemScript* script);
void ModemScriptFree(ModemScript* script);

// The gateway's modem script, and setting it back to "nothing read".
ModemScript* ModemScriptOf(PagerGatewayConfig& config);
void ModemScriptClear(PagerGatewayConfig& config);

// The serial port's open and close.
[[nodiscard]] uint16_t ModemInit(std::string_view port, uint16_t* portHandle, uint16_t baud,
                                 uint8_t parity, uint16_t stopBits, uint16_t dataBits,
                                 std::string_view traceFile);
uint16_t ModemTerm(uint16_t portHandle);

// Turns the mail in the service's open mail file into pages.
void MailScan(PagerService& service);

}  // namespace gateway

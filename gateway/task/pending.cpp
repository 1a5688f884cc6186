#include "gateway/task/pending.h"

namespace gateway {

uint16_t ModemScriptLoad(std::string*, ModemScript*) { return 0; }
void ModemScriptFree(ModemScript*) {}

ModemScript* ModemScriptOf(PagerGatewayConfig& config) { return config.modemScript; }
void ModemScriptClear(PagerGatewayConfig& config) { config.modemScript = nullptr; }

uint16_t ModemInit(std::string_view, uint16_t* portHandle, uint16_t, uint8_t, uint16_t,
                   uint16_t, std::string_view) {
  *portHandle = 0;
  return 0;
}
uint16_t ModemTerm(uint16_t) { return 0; }

void MailScan(PagerService&) {}

}  // namespace gateway

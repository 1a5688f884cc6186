#include "gateway/transport/modem_dialogue.h"

#include <string>

#include "gateway/messages.h"
#include "gateway/transport/modem.h"

namespace gateway {
namespace {

constexpr char kCarriageReturn = '\r';

const std::optional<std::string>& VolumeCommand(const ModemScript& script, uint16_t volume) {
  switch (volume) {
    case 1: return script.volumeLow;
    case 2: return script.volumeMedium;
    case 3: return script.volumeHigh;
    default: return script.volumeOff;
  }
}

uint16_t OptionalCommand(ModemDriver& modem, uint16_t portHandle,
                         const std::optional<std::string>& command) {
  return command ? ModemCommand(modem, portHandle, *command) : 0;
}

bool DialableNumber(std::string_view phone) {
  if (phone.size() > kPhoneLimit) return false;
  for (char c : phone) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

uint16_t ModemCommand(ModemDriver& modem, uint16_t portHandle, std::string_view command) {
  if (ModemSend(modem, portHandle, command) != 0) return kMsgPortError;
  if (ModemSendChar(modem, portHandle, kCarriageReturn) != 0) return kMsgPortError;
  if (ModemMatch(modem, portHandle, "OK", kCommandReplySeconds) != 0) return kMsgNoConnect;
  return 0;
}

uint16_t ModemDial(ModemDriver& modem, uint16_t portHandle, const ModemScript& script,
                   std::string_view phone, uint16_t volume) {
  ModemSetPacingDelay(modem.trace, kDialPacingDelay);
  // Without a dial command, or with a number that would break out of it,
  // no call can come about: say so before any of the set-up runs.
  if (!script.autoToneDial || !DialableNumber(phone)) return kMsgNoConnect;
  if (uint16_t status = ModemSetDTR(modem, portHandle, true); status != 0) return status;
  // A file without ATTENTION simply starts with its set-up lines.
  if (uint16_t status = OptionalCommand(modem, portHandle, script.attention); status != 0)
    return status;
  for (const std::string& command : script.setup) {
    if (uint16_t status = ModemCommand(modem, portHandle, command); status != 0) return status;
  }
  if (uint16_t status = OptionalCommand(modem, portHandle, VolumeCommand(script, volume));
      status != 0) {
    return status;
  }
  if (uint16_t status = OptionalCommand(modem, portHandle, script.rtsCtsEnabled); status != 0) {
    return status;
  }
  if (uint16_t status = OptionalCommand(modem, portHandle, script.autoDialSetup); status != 0) {
    return status;
  }
  std::string dial = *script.autoToneDial;
  dial.append(phone);
  dial += kCarriageReturn;
  if (ModemSend(modem, portHandle, dial) != 0) return kMsgPortError;
  if (ModemMatch(modem, portHandle, "CONNECT", kConnectSeconds) != 0) return kMsgNoConnect;
  ModemSetPacingDelay(modem.trace, 0);
  return 0;
}

uint16_t ModemHangup(ModemDriver& modem, uint16_t portHandle, const ModemScript& script) {
  if (uint16_t status = ModemSetDTR(modem, portHandle, false); status != 0) return status;
  if (script.escape && ModemSend(modem, portHandle, *script.escape) != 0) return kMsgPortError;
  if (!script.hangup) return 0;
  if (ModemSend(modem, portHandle, *script.hangup) != 0) return kMsgPortError;
  if (ModemSendChar(modem, portHandle, kCarriageReturn) != 0) return kMsgPortError;
  if (ModemMatch(modem, portHandle, "OK", kHangupReplySeconds) != 0) return kMsgNoConnect;
  return 0;
}

}  // namespace gateway

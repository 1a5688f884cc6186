/*
 * Talks to the modem as a fixed sequence of writes, waiting for a result line after each command
 * and reporting 0 or a gateway message number. ModemCommand is the single step of text, carriage
 * return and wait for "OK". Dial chains such steps from the script, stops at the first failure and
 * sends the number last. ModemDial wraps it with the trace pacing and the text for the caller,
 * while ModemHangup goes its own way through DTR, escape and hang-up command. Nothing is kept here
 * between calls.
 */
#include "gateway/transport/modem_dialogue.h"

#include <string>
#include <vector>

#include "gateway/messages.h"
#include "gateway/transport/modem.h"

namespace gateway {
namespace {

constexpr char kCarriageReturn = '\r';

// Gives a reference into the script, so Dial can point at the text without copying it. A command
// the file did not set comes back empty and is skipped there.
const std::optional<std::string>& VolumeCommand(const ModemScript& script, uint16_t volume) {
  switch (volume) {
    case 1: return script.volumeLow;
    case 2: return script.volumeMedium;
    case 3: return script.volumeHigh;
    default: return script.volumeOff;
  }
}

// The limit is inclusive: 80 characters pass, 81 do not.
bool DialableNumber(std::string_view phone) {
  if (phone.size() > kPhoneLimit) return false;
  for (char c : phone) {
    // Where char is signed, a byte from 0x80 up would compare as negative and be refused by the
    // test below 0x20.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// Handed to ModemAwaitResult as the test for a result that ends the wait early.
bool IsError(ModemResult result) { return result == ModemResult::kError; }

// The status of a wait for a result: a stop is handed on, any other
// failure is no connect.
uint16_t ResultStatus(uint16_t waited) {
  if (waited == 0 || waited == kMsgStoppedWhilePaging) return waited;
  return kMsgNoConnect;
}

}  // namespace

uint16_t ModemCommand(ModemDriver& modem, uint16_t portHandle, std::string_view command) {
  // Text and carriage return are separate writes; if the first fails, the modem gets no line end
  // for a half-sent command.
  if (ModemSend(modem, portHandle, command) != 0) return kMsgPortError;
  if (ModemSendChar(modem, portHandle, kCarriageReturn) != 0) return kMsgPortError;
  return ResultStatus(
      ModemAwaitResult(modem, portHandle, ModemResult::kOk, IsError, kCommandReplySeconds));
}

namespace {

// The dial's set-up and dial, with what ended it in *why when it failed.
uint16_t Dial(ModemDriver& modem, uint16_t portHandle, const ModemScript& script,
              std::string_view phone, uint16_t volume, std::string* why) {
  // Without a dial command, or with a number that would break out of it,
  // no call can come about: say so before any of the set-up runs.
  if (!script.autoToneDial) {
    *why = "the modem file has no AUTOTONEDIAL command";
    return kMsgNoConnect;
  }
  if (!DialableNumber(phone)) {
    *why = "the number cannot be dialled";
    return kMsgNoConnect;
  }
  // A port failure here leaves *why empty, and ModemDial fills in the text.
  if (uint16_t status = ModemSetDTR(modem, portHandle, true); status != 0) return status;
  std::vector<const std::string*> commands;
  // A file without ATTENTION simply starts with its set-up lines.
  if (script.attention) commands.push_back(&*script.attention);
  for (const std::string& command : script.setup) commands.push_back(&command);
  // The order of this list is the order of sending. Presence decides, not content: a field set to
  // an empty text is still added.
  for (const auto* optional :
       {&VolumeCommand(script, volume), &script.rtsCtsEnabled, &script.autoDialSetup}) {
    if (*optional) commands.push_back(&**optional);
  }
  for (const std::string* command : commands) {
    if (uint16_t status = ModemCommand(modem, portHandle, *command); status != 0) {
      *why = "no OK to " + *command;
      return status;
    }
  }
  // The dial goes out as one write with its line end, such as "ATDT5551234\r", unlike the set-up
  // commands.
  std::string dial = *script.autoToneDial;
  dial.append(phone);
  dial += kCarriageReturn;
  if (ModemSend(modem, portHandle, dial) != 0) return kMsgPortError;
  std::string line;
  uint16_t status =
      ResultStatus(ModemAwaitResult(modem, portHandle, ModemResult::kConnect, ModemResultEndsDial,
                                    kConnectSeconds, nullptr, &line));
  // The line holds the modem's own words, such as "BUSY", when a result ended the wait; it stays
  // empty when the time ran out.
  if (status != 0) {
    *why = !line.empty() ? line : "no CONNECT within " + std::to_string(kConnectSeconds) + " s";
  }
  return status;
}

}  // namespace

uint16_t ModemDial(ModemDriver& modem, uint16_t portHandle, const ModemScript& script,
                   std::string_view phone, uint16_t volume, std::string* result) {
  ModemSetPacingDelay(modem.trace, kDialPacingDelay);
  std::string why;
  uint16_t status = Dial(modem, portHandle, script, phone, volume, &why);
  if (status == kMsgPortError && why.empty()) why = "the modem's port failed";
  // Written on success too, so a text left over from an earlier dial does not survive.
  if (result != nullptr) *result = status == 0 ? std::string() : why;
  if (status == 0) ModemSetPacingDelay(modem.trace, 0);
  return status;
}

uint16_t ModemHangup(ModemDriver& modem, uint16_t portHandle, const ModemScript& script) {
  if (uint16_t status = ModemSetDTR(modem, portHandle, false); status != 0) return status;
  // The escape is sent as it stands, with no carriage return and no wait for a reply.
  if (script.escape && ModemSend(modem, portHandle, *script.escape) != 0) return kMsgPortError;
  if (!script.hangup) return 0;
  if (ModemSend(modem, portHandle, *script.hangup) != 0) return kMsgPortError;
  if (ModemSendChar(modem, portHandle, kCarriageReturn) != 0) return kMsgPortError;
  return ResultStatus(
      ModemAwaitResult(modem, portHandle, ModemResult::kOk, IsError, kHangupReplySeconds));
}

}  // namespace gateway

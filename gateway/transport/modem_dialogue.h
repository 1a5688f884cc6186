// The two modem dialogues built on the command file: set-up and dialling at
// the start of every call, hanging up at its end. They work through the
// modem driver handed in.
#pragma once

#include <cstdint>
#include <string_view>

#include "gateway/pager_config.h"
#include "gateway/transport/modem.h"

namespace gateway {

// Longest telephone number the gateway dials.
inline constexpr size_t kPhoneLimit = 80;

// Replies awaited and how long (seconds).
inline constexpr uint16_t kCommandReplySeconds = 4;
inline constexpr uint16_t kHangupReplySeconds = 5;
inline constexpr uint16_t kConnectSeconds = 60;
// The trace pacing (milliseconds) while dialling.
inline constexpr uint16_t kDialPacingDelay = 10;

// Sends one set-up command and a carriage return and awaits "OK" for 4 seconds:
// 0, kMsgPortError (a write failed) or kMsgNoConnect (no "OK"; an "ERROR"
// ends the wait at once). The modem's results count only as whole lines.
[[nodiscard]] uint16_t ModemCommand(ModemDriver& modem, uint16_t portHandle,
                                    std::string_view command);

// Raises DTR, sends ATTENTION, the SETUP lines, the volume command (volume 1
// low, 2 medium, 3 high, anything else off), RTS/CTSENABLED and AUTODIALSETUP
// (each when present), then AUTOTONEDIAL with the number and awaits "CONNECT"
// for 60 seconds. 0 on "CONNECT"; kMsgPortError when a write fails;
// kMsgNoConnect when a reply does not come, when the file has no AUTOTONEDIAL,
// or when the number holds a control character (which would end the dial
// command and start another). A result after which no CONNECT comes (BUSY,
// NO DIALTONE, NO ANSWER, NO CARRIER, ERROR) ends the wait at once.
// *result (when given) says what ended a failed dial: the modem's result
// line ("BUSY"), or what went wrong ("no CONNECT within 60 s", "no OK to
// ATZ"); empty after a CONNECT. kMsgStoppedWhilePaging when the driver was
// asked to stop meanwhile. The trace is paced by 10 ms per step from the
// start until a dial succeeds.
[[nodiscard]] uint16_t ModemDial(ModemDriver& modem, uint16_t portHandle, const ModemScript& script,
                                 std::string_view phone, uint16_t volume,
                                 std::string* result = nullptr);

// Lowers DTR, sends ESCAPE, then HANGUP and a carriage return, and awaits "OK"
// for 5 seconds: 0, kMsgPortError or kMsgNoConnect. A missing ESCAPE is not
// sent; with no HANGUP the lowered DTR is the hang-up and nothing more is sent.
[[nodiscard]] uint16_t ModemHangup(ModemDriver& modem, uint16_t portHandle,
                                   const ModemScript& script);

}  // namespace gateway

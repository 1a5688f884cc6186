// Reading the modem command file (doc/modem_command_file.md) into a
// ModemScript (gateway/pager_config.h): once when the configuration is
// loaded; the script is released when the task stops.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/pager_config.h"
#include "gateway/transport/transport_log.h"

namespace gateway {

inline constexpr size_t kModemFileNameLimit = 100;  // the configured name
inline constexpr size_t kModemPathLimit = 101;      // data directory + name
inline constexpr size_t kModemLineLimit = 255;
inline constexpr size_t kModemKeyLimit = 80;  // the "=" stands within these
inline constexpr size_t kModemValueLimit = 81;
inline constexpr size_t kModemSetupLimit = 10;

// What one line of the file does.
enum class ModemLineResult {
  kAssigned,   // the line set a command
  kIgnored,    // no "=" in reach, no keyword, or an eleventh SETUP
  kTooLong,    // the value is longer than kModemValueLimit; line refused
};

// Applies one line (without its line feed; carriage returns already
// dropped) to the script. Throws std::bad_alloc when memory runs out.
ModemLineResult ModemScriptApplyLine(std::string_view line, ModemScript* script);

// Appends ".TAP" to a file name that has no "." at all.
void ModemScriptDefaultExtension(std::string* fileName);

// Reads the modem command file named fileName (".TAP" appended to it in place
// when it has no ".") from the data directory into *script, logging through
// log. Gives 0; kMsgNoMemory when memory runs out (the commands read so far
// stay); kStatusReported after a logged failure: no "Directory"
// (kMsgNoDirectory), a joined path longer than kModemPathLimit
// (kMsgModemFileInvalidParameter), or a file that cannot be opened
// (kMsgModemFileAccessDenied to kMsgModemFileUnknownError by the system's
// error, with the path). Lines longer than kModemLineLimit and values longer
// than kModemValueLimit are refused with a logged message (kMsgText) and the
// rest of the file is read.
[[nodiscard]] uint16_t ModemScriptLoad(std::string* fileName, ModemScript* script,
                                       const std::optional<std::string>& dataDirectory,
                                       const TransportLog& log);

// Releases every command of the script.
void ModemScriptFree(ModemScript* script);

}  // namespace gateway

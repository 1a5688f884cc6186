// The modem command file: by keyword, the command texts that reset the
// attached modem, set it up, set its speaker volume, enable hardware flow
// control, dial and hang up. Read once when the configuration is loaded,
// released when the task stops. The format is described in
// doc/modem_command_file.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gateway {

inline constexpr size_t kModemFileNameLimit = 100;  // the configured name
inline constexpr size_t kModemPathLimit = 101;      // data directory + name
inline constexpr size_t kModemLineLimit = 255;
inline constexpr size_t kModemKeyLimit = 80;  // the "=" stands within these
inline constexpr size_t kModemValueLimit = 81;
inline constexpr size_t kModemSetupLimit = 10;

// The commands of the file; each is a text or absent. An empty value is an
// empty command, which is present.
struct ModemScript {
  std::optional<std::string> escape;         // ESCAPE
  std::optional<std::string> attention;      // ATTENTION
  std::optional<std::string> hangup;         // HANGUP
  std::optional<std::string> volumeOff;      // VOLUMEOFF
  std::optional<std::string> volumeLow;      // VOLUMELOW
  std::optional<std::string> volumeMedium;   // VOLUMEMEDIUM
  std::optional<std::string> volumeHigh;     // VOLUMEHIGH
  std::optional<std::string> autoDialSetup;  // AUTODIALSETUP
  std::optional<std::string> autoToneDial;   // AUTOTONEDIAL
  std::optional<std::string> rtsCtsEnabled;  // RTS/CTSENABLED
  std::vector<std::string> setup;            // SETUP, up to 10 in file order

  uint16_t setupCount() const { return static_cast<uint16_t>(setup.size()); }
};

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

// Reads the modem command file named fileName (".TAP" appended to it in
// place when it has no ".") from the data directory into *script. Gives 0;
// 13123 when memory runs out (the commands read so far stay); 14055 after a
// logged failure: no "Directory" (13094), a joined path longer than
// kModemPathLimit (13108), or a file that cannot be opened (13102 to 13115
// by the system's error, with the path). Lines longer than kModemLineLimit
// and values longer than kModemValueLimit are refused with a logged
// message (13065) and the rest of the file is read.
[[nodiscard]] uint16_t ModemScriptLoad(std::string* fileName, ModemScript* script);

// Releases every command of the script.
void ModemScriptFree(ModemScript* script);

}  // namespace gateway

/*
 * Reads the modem command file in blocks, cuts it into lines and stores each recognised command
 * straight into the caller's script. ModemScriptApplyLine finds the key in a table that maps names
 * to script fields, and ModemScriptLoad does the opening, locking, line splitting and logging
 * around it. A failure to find or open the file ends the load, while a refused line is logged and
 * skipped. The script is not cleared first, so a second load adds to its SETUP lines unless
 * ModemScriptFree runs in between.
 */
#include "gateway/transport/modem_script.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "gateway/messages.h"
#include "gateway/transport/transport_log.h"
#include "os/files.h"
#include "os/limits.h"
#include "os/os_error.h"
#include "os/path.h"

namespace gateway {
namespace {

// Ties a key to the script field it fills through a pointer to member, so a further single-valued
// command needs just a row in the table.
struct Keyword {
  std::string_view name;
  std::optional<std::string> ModemScript::*field;  // nullptr: SETUP
};

constexpr Keyword kKeywords[] = {
    {"ESCAPE", &ModemScript::escape},
    {"ATTENTION", &ModemScript::attention},
    {"HANGUP", &ModemScript::hangup},
    {"VOLUMEOFF", &ModemScript::volumeOff},
    {"VOLUMELOW", &ModemScript::volumeLow},
    {"VOLUMEMEDIUM", &ModemScript::volumeMedium},
    {"VOLUMEHIGH", &ModemScript::volumeHigh},
    {"AUTODIALSETUP", &ModemScript::autoDialSetup},
    {"AUTOTONEDIAL", &ModemScript::autoToneDial},
    {"RTS/CTSENABLED", &ModemScript::rtsCtsEnabled},
    {"SETUP", nullptr},
};

// Turns the code of a failed open or lock into the message to log; a code not listed becomes the
// unknown error.
uint16_t OpenFailureMessage(uint16_t code) {
  switch (code) {
    case os::kErrFileNotFound: return kMsgModemFileNotFound;
    case os::kErrPathNotFound: return kMsgModemFilePathNotFound;
    case os::kErrTooManyOpenFiles: return kMsgModemFileTooManyOpenFiles;
    case os::kErrAccessDenied: return kMsgModemFileAccessDenied;
    case os::kErrInvalidAccess: return kMsgModemFileInvalidAccess;
    case os::kErrNotDosDisk: return kMsgModemFileNotDosDisk;
    case os::kErrSharingViolation: return kMsgModemFileShareViolation;
    case os::kErrSharingBufferExceeded: return kMsgModemFileShareBufferExceeded;
    case os::kErrCannotMake: return kMsgModemFileCannotMake;
    case os::kErrInvalidParameter: return kMsgModemFileInvalidParameter;
    case os::kErrDriveLocked: return kMsgModemFileDriveLocked;
    case os::kErrOpenFailed: return kMsgModemFileOpenFailed;
    case os::kErrDiskFull: return kMsgModemFileDiskFull;
    default: return kMsgModemFileUnknownError;
  }
}

void LogRefusedLine(const TransportLog& log, const std::string& path, unsigned lineNumber,
                    const char* what) {
  log(kMsgText, 0,
      "VORPEX: Modem file " + path + ", line " + std::to_string(lineNumber) + ": " + what +
          ", line ignored");
}

}  // namespace

ModemLineResult ModemScriptApplyLine(std::string_view line, ModemScript* script) {
  // The search covers the first 80 characters, so "=" is found at index 79 but not at 80. The
  // value may run on beyond that.
  size_t eq = line.substr(0, kModemKeyLimit).find('=');
  if (eq == std::string_view::npos) return ModemLineResult::kIgnored;
  std::string key;
  for (char c : line.substr(0, eq)) {
    // Blanks vanish from the key wherever they stand, so " auto Tone\tdial " matches AUTOTONEDIAL.
    // The value keeps its own.
    if (c != ' ' && c != '\t') key += c;
  }
  std::string_view value = line.substr(eq + 1);
  for (const Keyword& k : kKeywords) {
    if (!os::EqualsIgnoreCase(key, k.name)) continue;
    // Tested only once the key is known, so a long line of other text is ignored without a
    // message.
    if (value.size() > kModemValueLimit) return ModemLineResult::kTooLong;
    if (k.field == nullptr) {
      if (script->setup.size() >= kModemSetupLimit) return ModemLineResult::kIgnored;
      script->setup.emplace_back(value);
    } else {
      // A key given twice keeps its later value.
      script->*(k.field) = std::string(value);
    }
    return ModemLineResult::kAssigned;
  }
  return ModemLineResult::kIgnored;
}

void ModemScriptDefaultExtension(std::string* fileName) {
  if (fileName->rfind('.') == std::string::npos) fileName->append(".TAP");
}

uint16_t ModemScriptLoad(std::string* fileName, ModemScript* script,
                         const std::optional<std::string>& dataDirectory, const TransportLog& log) {
  if (!dataDirectory || dataDirectory->empty()) {
    log(kMsgNoDirectory, 0, {});
    return kStatusReported;
  }
  std::string path;
  try {
    // Changes the caller's name, which keeps the extension even if the open fails later.
    ModemScriptDefaultExtension(fileName);
    path = *dataDirectory + "/" + *fileName;
  } catch (const std::bad_alloc&) {
    return kMsgNoMemory;
  }
  // Measured on the joined path, with the slash and any added extension counted.
  if (path.size() > kModemPathLimit) {
    log(kMsgModemFileInvalidParameter, 0, path);
    return kStatusReported;
  }
  (void)os::RaiseOpenFileLimit(255);

  uint16_t code = 0;
  os::UniqueFd fd(os::OpenExisting(os::NativePath(path), O_RDONLY, &code));
  // Others may neither read nor write the file while it is read.
  if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // errno is read before Reset, which could change it. Closing the file then lets the check
    // below handle a failed open and a failed lock alike.
    code = os::TranslateErrno(errno);
    fd.Reset();
  }
  if (!fd.valid()) {
    log(OpenFailureMessage(code), 0, path);
    return kStatusReported;
  }

  try {
    std::string line;
    bool overLong = false;
    unsigned lineNumber = 0;
    auto endLine = [&] {
      // Counts ignored and empty lines too, so that a logged number matches the file.
      ++lineNumber;
      // An overlong line is refused as a whole; the 255 characters kept so far are not applied.
      if (overLong) {
        LogRefusedLine(log, path, lineNumber, "longer than 255 characters");
      } else if (ModemScriptApplyLine(line, script) == ModemLineResult::kTooLong) {
        LogRefusedLine(log, path, lineNumber, "command longer than 81 characters");
      }
      line.clear();
      overLong = false;
    };
    char buf[512];
    ssize_t n;
    bool pending = false;  // a line has begun that has not ended yet
    // After an interrupted read n is -1, so the inner loop does nothing and the read is tried
    // again.
    while ((n = ::read(fd.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
      for (ssize_t i = 0; i < n; ++i) {
        char c = buf[i];
        // Dropped wherever it stands, so it does not count towards the line limit.
        if (c == '\r') continue;
        if (c == '\n') {
          endLine();
          pending = false;
          continue;
        }
        pending = true;
        if (line.size() < kModemLineLimit) {
          line += c;
        } else {
          overLong = true;
        }
      }
    }
    // Applies a last line without a line feed. After a final line feed nothing is pending, and no
    // extra empty line is counted.
    if (pending) endLine();
  } catch (const std::bad_alloc&) {
    return kMsgNoMemory;
  }
  // The load still succeeds; ModemDial later refuses each call made with such a script.
  if (!script->autoToneDial) {
    log(kMsgText, 0,
        "VORPEX: Modem file " + path + " has no AUTOTONEDIAL command; pages cannot be dialled");
  }
  return 0;
}

void ModemScriptFree(ModemScript* script) { *script = ModemScript{}; }

}  // namespace gateway

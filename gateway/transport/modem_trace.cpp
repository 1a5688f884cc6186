/*
 * Writes modem traffic as readable text into a file that lives only as long as one call, and slows
 * the driver down by an optional pause per step. ModemTraceOpen creates the file, and a non-null
 * stream is what marks the trace as on. Sent and received characters both pass through
 * ModemTraceChar, received ones after ModemTraceReceivedChar has masked an echoed password.
 * ModemTraceContents must be called before ModemTraceClose, which deletes the file.
 */
#include "gateway/transport/modem_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "gateway/messages.h"
#include "gateway/pager_config.h"
#include "os/clock.h"
#include "os/own_files.h"

namespace gateway {
namespace {

void Pace(const ModemTrace& trace) {
  if (trace.pacingDelay != 0) ModemDelay(trace.pacingDelay);
}

void WriteRendering(ModemTrace& trace, char c) {
  std::string r = ModemTraceRendering(c);
  std::fwrite(r.data(), 1, r.size(), trace.stream);
}

// A new trace file of the owner's mode, never reached through a link.
std::FILE* CreateTraceFile(const std::string& name) {
  // Each round removes what holds the name and tries again. The limit keeps this from looping
  // forever if something keeps recreating the name.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    static_cast<mode_t>(os::kOwnFileMode));
    if (fd >= 0) {
      // The umask may have taken bits away.
      if (::fchmod(fd, static_cast<mode_t>(os::kOwnFileMode)) == 0) {
        // The stream now owns the descriptor. Mode "w+" allows reading too, which
        // ModemTraceContents needs.
        if (std::FILE* f = ::fdopen(fd, "w+")) return f;
      }
      // Closing and unlinking can change errno, and ModemTraceOpen logs it as the cause of the
      // failure.
      int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      errno = error;
      return nullptr;
    }
    // ENOENT from unlink means the name has vanished meanwhile, which is as good as removing it.
    if (errno != EEXIST || (::unlink(name.c_str()) != 0 && errno != ENOENT)) return nullptr;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

ModemTrace::~ModemTrace() { ModemTraceClose(*this); }

void ModemSetTraceWanted(ModemTrace& trace, bool wanted) { trace.wanted = wanted; }
bool ModemTraceOn(const ModemTrace& trace) { return trace.stream != nullptr; }
void ModemSetPacingDelay(ModemTrace& trace, uint16_t ms) { trace.pacingDelay = ms; }
uint16_t ModemPacingDelay(const ModemTrace& trace) { return trace.pacingDelay; }

void ModemTraceOpen(ModemTrace& trace, std::string_view fileName, const TransportLog& log) {
  if (trace.stream != nullptr) ModemTraceClose(trace);
  if (!trace.wanted || fileName.empty()) return;
  trace.fileName = std::string(fileName);
  // A half-seen login or leftover masking from the previous call must not hide characters of this
  // one.
  trace.loginMatched = 0;
  trace.loginMasked = 0;
  trace.stream = CreateTraceFile(trace.fileName);
  if (trace.stream == nullptr) log(kMsgModemLogOpenError, 0, std::to_string(errno));
}

void ModemTraceClose(ModemTrace& trace) {
  // Without an open stream the name is left alone, so a file this trace didn't create is not
  // deleted.
  if (trace.stream == nullptr) return;
  std::fclose(trace.stream);
  trace.stream = nullptr;
  std::remove(trace.fileName.c_str());
}

void ModemTraceLog(ModemTrace& trace, const char* format, ...) {
  if (ModemTraceOn(trace)) {
    va_list args;
    va_start(args, format);
    std::vfprintf(trace.stream, format, args);
    va_end(args);
  }
  Pace(trace);
}

void ModemTraceText(ModemTrace& trace, std::string_view text, SecretPart secret) {
  if (ModemTraceOn(trace)) {
    for (size_t i = 0; i < text.size(); ++i) {
      ModemTraceChar(trace, secret.Covers(i) ? '*' : text[i]);
    }
  }
  Pace(trace);
}

void ModemTraceChar(ModemTrace& trace, char c) {
  if (ModemTraceOn(trace)) WriteRendering(trace, c);
  Pace(trace);
}

void ModemTraceReceivedChar(ModemTrace& trace, char c) {
  static constexpr std::string_view kLogin = "\x1bPG1";
  char shown = c;
  if (trace.loginMasked > 0) {
    // These characters end the password early and are shown themselves; an ESC may also begin the
    // next login below.
    if (c == '\r' || c == '\n' || c == kLogin[0]) {
      trace.loginMasked = 0;
    } else {
      shown = '*';
      --trace.loginMasked;
    }
  }
  if (c == kLogin[trace.loginMatched]) {
    if (++trace.loginMatched == kLogin.size()) {
      // Resetting here keeps loginMatched below 4, so the index into kLogin stays in range.
      trace.loginMatched = 0;
      trace.loginMasked = kPasswordMax;
    }
  } else {
    // ESC occurs only at the start of kLogin, so a mismatch can only restart at 1 or 0: ESC ESC
    // "PG1" is still recognised.
    trace.loginMatched = c == kLogin[0] ? 1 : 0;
  }
  ModemTraceChar(trace, shown);
}

void ModemTraceFlush(ModemTrace& trace) {
  if (ModemTraceOn(trace)) std::fflush(trace.stream);
}

std::string ModemTraceRendering(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 2: return "<STX>";
    case 3: return "<ETX>";
    case 4: return "<EOT>";
    case 6: return "<ACK>";
    case 9: return "\\t";
    case 10: return "\\n";
    case 13: return "\\r";
    case 21: return "<NAK>";
    case 27: return "<ESC>";
    case 30: return "<RS>";
    default: return std::string(1, c);
  }
}

std::string ModemTraceContents(ModemTrace& trace) {
  std::FILE* f = trace.stream;
  if (f == nullptr) return {};
  std::fflush(f);
  std::string text;
  if (std::fseek(f, 0, SEEK_SET) == 0) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  }
  // Moves back to the end so later writes append; a stream open for update also needs a
  // repositioning between reading and writing.
  std::fseek(f, 0, SEEK_END);
  return text;
}

void ModemDelay(uint32_t ms) {
  os::Clock& clock = os::CurrentClock();
  os::WaitSince(clock, clock.Millis(), ms);
}

}  // namespace gateway

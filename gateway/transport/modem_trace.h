// The modem I/O trace of the serial driver, and its pacing. While the
// gateway setting "Log Pager Modem I/O" is on, every driver operation and
// every character sent or received is written readably into the trace file
// ("~PGDEBUG.TMP") of the call; the page log copies it into a "Pager Modem
// Log" document before the port closes. The trace is one continuous text:
// no line break is ever added, and control characters of the data show as
// "<STX>", "\r" and the like.
//
// The state is a ModemTrace, the one of the modem driver (modem.h), handed
// to every operation. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "gateway/transport/transport_log.h"

namespace gateway {

// A part of a sent text that must not appear in the trace (a password):
// it is traced as one "*" per character.
struct SecretPart {
  size_t offset = 0;
  size_t length = 0;
  bool Covers(size_t index) const { return index >= offset && index - offset < length; }
};

// The trace of the call going on. A trace file still open when this goes
// is closed and deleted.
struct ModemTrace {
  ModemTrace() = default;
  ~ModemTrace();
  ModemTrace(const ModemTrace&) = delete;
  ModemTrace& operator=(const ModemTrace&) = delete;

  bool wanted = false;          // the gateway's modemTrace setting; off at start
  std::FILE* stream = nullptr;  // the trace file, open while the trace is on
  std::string fileName;         // its name, to delete it at the end
  uint16_t pacingDelay = 0;     // see ModemSetPacingDelay
  // ModemTraceReceivedChar's watch for an echoed login: how much of
  // ESC "PG1" has come, and how many characters after it are still masked.
  size_t loginMatched = 0;
  size_t loginMasked = 0;
};

// Whether tracing is wanted (the gateway's modemTrace setting).
void ModemSetTraceWanted(ModemTrace& trace, bool wanted);

// traceOn: true while the trace file is open.
bool ModemTraceOn(const ModemTrace& trace);

// pacingDelay: when nonzero, every trace step is followed by a pause of this
// many milliseconds, whether or not the trace is on. 0 at start.
void ModemSetPacingDelay(ModemTrace& trace, uint16_t ms);
uint16_t ModemPacingDelay(const ModemTrace& trace);

// Creates the trace file (0640) when tracing is wanted and the name is not
// empty. The file is made anew, never opened through what stands at the
// name: a trace left by a call cut short, or a link planted there, is
// removed first (a link itself, not what it points at). A file that cannot
// be created logs kMsgModemLogOpenError with the errno value and leaves the
// trace off.
void ModemTraceOpen(ModemTrace& trace, std::string_view fileName, const TransportLog& log);

// Closes the trace file and deletes it; the trace is off afterwards.
void ModemTraceClose(ModemTrace& trace);

// A printf-style line into the trace (when on), then the pacing pause.
void ModemTraceLog(ModemTrace& trace, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Renders each character of text into the trace (when on; the secret part
// masked), each followed by the pacing pause, then one more pacing pause.
void ModemTraceText(ModemTrace& trace, std::string_view text, SecretPart secret = {});

// Renders one character into the trace (when on), then the pacing pause.
void ModemTraceChar(ModemTrace& trace, char c);

// The same for a received character. A line that echoes what it is sent
// brings the login back: what follows an ESC "PG1" that came in (the
// password, at most its longest length, up to a CR) is traced as "*".
void ModemTraceReceivedChar(ModemTrace& trace, char c);

// Flushes the trace file.
void ModemTraceFlush(ModemTrace& trace);

// How one character is written into the trace.
std::string ModemTraceRendering(char c);

// The whole trace of the call so far (empty when the trace is off). The
// trace file stays open and later writes go on at its end.
std::string ModemTraceContents(ModemTrace& trace);

// Waits ms milliseconds on the clock in force (the driver's busy wait; it
// sleeps until its target instead of spinning).
void ModemDelay(uint32_t ms);

}  // namespace gateway

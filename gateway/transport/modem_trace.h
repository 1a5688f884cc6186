// The modem I/O trace of the serial driver, and its pacing. While the
// gateway setting "Log Pager Modem I/O" is on, every driver operation and
// every character sent or received is written readably into the trace file
// ("~PGDEBUG.TMP") of the call; the page log copies it into a "Pager Modem
// Log" document before the port closes. The trace is one continuous text:
// no line break is ever added, and control characters of the data show as
// "<STX>", "\r" and the like.
//
// The state is task-wide (one port in use at a time), single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

// A part of a sent text that must not appear in the trace (a password):
// it is traced as one "*" per character.
struct SecretPart {
  size_t offset = 0;
  size_t length = 0;
  bool Covers(size_t index) const { return index >= offset && index - offset < length; }
};

// Whether tracing is wanted (the gateway's modemTrace setting); off at start.
void ModemSetTraceWanted(bool wanted);

// traceOn: true while the trace file is open.
bool ModemTraceOn();

// pacingDelay: when nonzero, every trace step is followed by a pause of this
// many milliseconds, whether or not the trace is on. 0 at start.
void ModemSetPacingDelay(uint16_t ms);
uint16_t ModemPacingDelay();

// Opens (truncating) the trace file when tracing is wanted and the name is
// not empty. A file that cannot be created logs 13116 with the errno value
// and leaves the trace off.
void ModemTraceOpen(std::string_view fileName);

// Closes the trace file and deletes it; the trace is off afterwards.
void ModemTraceClose();

// A printf-style line into the trace (when on), then the pacing pause.
void ModemTraceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Renders each character of text into the trace (when on; the secret part
// masked), each followed by the pacing pause, then one more pacing pause.
void ModemTraceText(std::string_view text, SecretPart secret = {});

// Renders one character into the trace (when on), then the pacing pause.
void ModemTraceChar(char c);

// Flushes the trace file.
void ModemTraceFlush();

// How one character is written into the trace.
std::string ModemTraceRendering(char c);

// The whole trace of the call so far (empty when the trace is off). The
// trace file stays open and later writes go on at its end.
std::string ModemTraceContents();

// Waits ms milliseconds on the clock in force (the driver's busy wait; it
// sleeps until its target instead of spinning).
void ModemDelay(uint32_t ms);

}  // namespace gateway

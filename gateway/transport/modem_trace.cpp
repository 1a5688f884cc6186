#include "gateway/transport/modem_trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "gateway/messages.h"
#include "os/clock.h"

namespace gateway {
namespace {

void Pace(const ModemTrace& trace) {
  if (trace.pacingDelay != 0) ModemDelay(trace.pacingDelay);
}

void WriteRendering(ModemTrace& trace, char c) {
  std::string r = ModemTraceRendering(c);
  std::fwrite(r.data(), 1, r.size(), trace.stream);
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
  trace.stream = std::fopen(trace.fileName.c_str(), "w+");
  if (trace.stream == nullptr) log(kMsgModemLogOpenError, 0, std::to_string(errno));
}

void ModemTraceClose(ModemTrace& trace) {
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
  std::fseek(f, 0, SEEK_END);
  return text;
}

void ModemDelay(uint32_t ms) {
  os::Clock& clock = os::CurrentClock();
  os::WaitSince(clock, clock.Millis(), ms);
}

}  // namespace gateway

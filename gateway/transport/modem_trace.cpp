#include "gateway/transport/modem_trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "gateway/messages.h"
#include "gateway/transport/transport_log.h"
#include "os/clock.h"

namespace gateway {
namespace {

struct TraceState {
  bool wanted = false;
  std::FILE* stream = nullptr;
  std::string fileName;
  uint16_t pacingDelay = 0;
};

TraceState& State() {
  static TraceState state;
  return state;
}

void Pace() {
  if (State().pacingDelay != 0) ModemDelay(State().pacingDelay);
}

void WriteRendering(char c) {
  std::string r = ModemTraceRendering(c);
  std::fwrite(r.data(), 1, r.size(), State().stream);
}

}  // namespace

void ModemSetTraceWanted(bool wanted) { State().wanted = wanted; }
bool ModemTraceOn() { return State().stream != nullptr; }
void ModemSetPacingDelay(uint16_t ms) { State().pacingDelay = ms; }
uint16_t ModemPacingDelay() { return State().pacingDelay; }

void ModemTraceOpen(std::string_view fileName) {
  TraceState& s = State();
  if (s.stream != nullptr) ModemTraceClose();
  if (!s.wanted || fileName.empty()) return;
  s.fileName = std::string(fileName);
  s.stream = std::fopen(s.fileName.c_str(), "w+");
  if (s.stream == nullptr) {
    TransportLog(kMsgModemLogOpenError, std::to_string(errno));
  }
}

void ModemTraceClose() {
  TraceState& s = State();
  if (s.stream == nullptr) return;
  std::fclose(s.stream);
  s.stream = nullptr;
  std::remove(s.fileName.c_str());
}

void ModemTraceLog(const char* format, ...) {
  if (ModemTraceOn()) {
    va_list args;
    va_start(args, format);
    std::vfprintf(State().stream, format, args);
    va_end(args);
  }
  Pace();
}

void ModemTraceText(std::string_view text, SecretPart secret) {
  if (ModemTraceOn()) {
    for (size_t i = 0; i < text.size(); ++i) ModemTraceChar(secret.Covers(i) ? '*' : text[i]);
  }
  Pace();
}

void ModemTraceChar(char c) {
  if (ModemTraceOn()) WriteRendering(c);
  Pace();
}

void ModemTraceFlush() {
  if (ModemTraceOn()) std::fflush(State().stream);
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

std::string ModemTraceContents() {
  std::FILE* f = State().stream;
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

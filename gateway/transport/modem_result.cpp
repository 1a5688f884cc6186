/*
 * Cuts the modem's characters into lines and names the result a finished line stands for. Take
 * gathers text until a carriage return or line feed, then LineResult compares the line as a whole,
 * so the empty line between "\r" and "\n" gives kNone.
 */
#include "gateway/transport/modem_result.h"

namespace gateway {
namespace {

ModemResult LineResult(std::string_view line) {
  constexpr std::string_view kConnect = "CONNECT";
  if (line == "OK") return ModemResult::kOk;
  // "CONNECT", "CONNECT 9600", "CONNECT 9600/ARQ": the rate and the
  // modem's extras follow after a blank or a slash.
  if (line.starts_with(kConnect) &&
      (line.size() == kConnect.size() || line[kConnect.size()] == ' ' ||
       line[kConnect.size()] == '/')) {
    return ModemResult::kConnect;
  }
  if (line == "BUSY") return ModemResult::kBusy;
  if (line == "NO DIALTONE" || line == "NO DIAL TONE") return ModemResult::kNoDialtone;
  if (line == "NO ANSWER") return ModemResult::kNoAnswer;
  if (line == "NO CARRIER") return ModemResult::kNoCarrier;
  if (line == "ERROR") return ModemResult::kError;
  return ModemResult::kNone;
}

}  // namespace

bool ModemResultEndsDial(ModemResult result) {
  switch (result) {
    case ModemResult::kBusy:
    case ModemResult::kNoDialtone:
    case ModemResult::kNoAnswer:
    case ModemResult::kNoCarrier:
    case ModemResult::kError: return true;
    default: return false;
  }
}

ModemResult ModemResultReader::Take(char c) {
  if (c == '\r' || c == '\n') {
    ModemResult result = overlong_ ? ModemResult::kNone : LineResult(line_);
    // Lines without a result leave the last result's text in place.
    if (result != ModemResult::kNone) result_ = line_;
    line_.clear();
    overlong_ = false;
    return result;
  }
  if (overlong_) return ModemResult::kNone;
  // A line of 80 characters still counts. The 81st discards it, and the rest is swallowed up to
  // the line end, so that a tail such as "OK" is not taken for a result.
  if (line_.size() >= kLineLimit) {
    overlong_ = true;
    line_.clear();
  } else {
    line_ += c;
  }
  return ModemResult::kNone;
}

}  // namespace gateway

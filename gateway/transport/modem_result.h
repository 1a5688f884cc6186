// The modem's result codes (verbal form, ATV1), told apart only as whole
// lines: "OK", "CONNECT" with or without its rate, and the results that
// end a dial at once. A result's characters scattered in other text (a
// command echoed, noise on the line) are no result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gateway {

enum class ModemResult {
  kNone,  // no result line yet
  kOk,
  kConnect,
  kBusy,
  kNoDialtone,
  kNoAnswer,
  kNoCarrier,
  kError,
};

// True for the results after which no CONNECT will come.
bool ModemResultEndsDial(ModemResult result);

// The line state of the characters the modem sends.
class ModemResultReader {
 public:
  // Takes one received character (bit 7 already cleared); gives the
  // result whose line it ends, else kNone.
  ModemResult Take(char c);

  // The text of the last line that ended with a result ("CONNECT 9600",
  // "BUSY").
  const std::string& resultLine() const { return result_; }

  static constexpr size_t kLineLimit = 80;

 private:
  std::string line_;
  std::string result_;
  bool overlong_ = false;
};

}  // namespace gateway

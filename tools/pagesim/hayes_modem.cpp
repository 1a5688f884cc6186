/*
 * Runs the modem as a state machine over single bytes and a clock. Receive hands each byte to the
 * command line, to the call's data or to the abort of a dial, and Tick completes dials, completes
 * the "+++" escape and drives the service. Answers and the service's bytes share one output queue,
 * so they leave in the order they were made. The state and connected_ are separate: after an
 * escape the modem takes commands while the call stays up. The caller should call Tick and
 * TakeOutput again by the time NextEvent gives.
 */
#include "tools/pagesim/hayes_modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "tools/pagesim/modem_queries.h"

namespace pagesim {
namespace {

// Result sends these numbers in place of the words once V0 has cleared verbose_.
constexpr int kResultOk = 0;
constexpr int kResultConnect = 1;
constexpr int kResultNoCarrier = 3;
constexpr int kResultError = 4;
constexpr int kResultNoDialtone = 6;
constexpr int kResultBusy = 7;
constexpr int kResultNoAnswer = 8;

// Characters beyond this are still echoed but not stored; the carriage return still runs what was
// kept.
constexpr size_t kCommandLineLimit = 255;
// While a call is up the service is ticked at least this often.
constexpr uint64_t kServiceTickMs = 100;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// char with bit 7 set can have.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int ResultCodeOf(std::string_view words) {
  if (words == "NO CARRIER") return kResultNoCarrier;
  if (words == "BUSY") return kResultBusy;
  if (words == "NO ANSWER") return kResultNoAnswer;
  if (words == "NO DIALTONE") return kResultNoDialtone;
  if (words == "ERROR") return kResultError;
  return kResultNoCarrier;
}

// Commands the modem knows besides D, S, E, V, Q, Z, H, O, I and the
// extended "+" commands (which do something here): they take an optional
// number and change nothing.
constexpr std::string_view kPlainCommands = "BCFLMNPTWXY";
constexpr std::string_view kAmpersandCommands = "BCDFGKQRSVWY";
constexpr std::string_view kBackslashCommands = "GJKNQV";
constexpr std::string_view kPercentCommands = "CE";
// Checked after Upper, so small letters pass too. The ";" is part of the dial string here and does
// not start another command.
constexpr std::string_view kDialCharacters = "0123456789TPW,!@;R#*ABCD-() ";

}  // namespace

HayesModem::HayesModem(const ModemOptions& options, LineService& service)
    : options_(options), service_(service), output_(options.lineFaults()) {
  Reset();
}

void HayesModem::Reset() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  registers_.clear();
  guard_ = options_.guardMs;
}

void HayesModem::Send(std::string_view bytes) { Output(now_, bytes); }

// Only notes the wish, because the service calls this from inside its own callback. CarrierCheck
// ends the call after the callback has returned, so Disconnected does not run in the middle of
// Received.
void HayesModem::EndCall() { farEndGone_ = true; }

void HayesModem::Output(uint64_t now, std::string_view bytes) { output_.Push(now, bytes); }

void HayesModem::Information(uint64_t now, std::string_view text) {
  std::string line = "\r\n";
  line.append(text).append("\r\n");
  Output(now, line);
}

// The far end has hung up: the modem loses the carrier, leaves data mode
// and says so unasked, as a data modem does.
void HayesModem::CarrierCheck(uint64_t now) {
  if (!farEndGone_) return;
  farEndGone_ = false;
  if (!connected_) return;
  Hangup(now);
  Result(now, kResultNoCarrier, "NO CARRIER");
}

void HayesModem::Result(uint64_t now, int code, std::string_view words) {
  // Q1 silences result codes only; Information does not look at quiet_, so query texts still come
  // out.
  if (quiet_) return;
  if (verbose_) {
    std::string line = "\r\n";
    line.append(words).append("\r\n");
    Output(now, line);
  } else {
    Output(now, std::to_string(code) + "\r");
  }
}

// The state is looked at anew for each byte, since one read can cross a change. With a far end
// that hangs up on "bye", "byeATH0\r" gives three data bytes and then a command.
void HayesModem::Receive(uint64_t now, std::string_view bytes) {
  now_ = now;
  for (char c : bytes) {
    switch (state_) {
      case State::kDialling:
        // Any key aborts a dial, as on every Hayes modem.
        state_ = State::kCommand;
        Result(now, kResultNoCarrier, "NO CARRIER");
        break;
      case State::kCommand:
        CommandByte(now, c);
        break;
      case State::kOnline:
        DataByte(now, c);
        CarrierCheck(now);
        break;
    }
  }
}

void HayesModem::CommandByte(uint64_t now, char c) {
  // The echo comes before the line is run, so "ATE0\r" is itself still echoed in full.
  if (echo_) Output(now, std::string_view(&c, 1));
  if (c == '\r') {
    std::string line;
    line.swap(commandLine_);
    ExecuteLine(now, line);
  } else if (c == '\b') {
    if (!commandLine_.empty()) commandLine_.pop_back();
  } else if (c != '\n' && commandLine_.size() < kCommandLineLimit) {
    commandLine_ += c;
  }
}

void HayesModem::DataByte(uint64_t now, char c) {
  if (plusCount_ == 3) {
    // A command right after "+++" takes the escape at once (the way modems
    // without a trailing guard time take it); anything else was data.
    if (Upper(c) == 'A') {
      // The three pluses are dropped without reaching the service, and the "A" becomes the first
      // character of the command line.
      plusCount_ = 0;
      held_.clear();
      state_ = State::kCommand;
      CommandByte(now, c);
      return;
    }
  }
  // Silence of guard_ is required before the first plus only; the second and third count however
  // soon they follow.
  if (c == '+' && plusCount_ < 3 && (plusCount_ > 0 || now - lastDataAt_ >= guard_)) {
    ++plusCount_;
    held_ += c;
    if (plusCount_ == 3) escapeAt_ = now;
    lastDataAt_ = now;
    return;
  }
  // The held pluses turned out to be data and must go ahead of c. A fourth "+" ends up here as
  // well: the service gets "+++" and then "+".
  if (plusCount_ > 0) {
    std::string held;
    held.swap(held_);
    plusCount_ = 0;
    service_.Received(now, held, *this);
  }
  lastDataAt_ = now;
  service_.Received(now, std::string_view(&c, 1), *this);
}

void HayesModem::ExecuteLine(uint64_t now, const std::string& line) {
  // The modem takes what follows the first "AT"; a line without one is noise.
  size_t at = std::string::npos;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (Upper(line[i]) == 'A' && Upper(line[i + 1]) == 'T') {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;
  bool answered = false;
  // An error, a dial and a return to the call set answered, so no "OK" is added to them.
  if (Execute(now, std::string_view(line).substr(at + 2), &answered) && !answered) {
    Result(now, kResultOk, "OK");
  }
}

// Runs the commands from left to right, with i as the shared position that number() also moves. On
// an error the rest of the line is dropped, but settings made before it stay. A number left out
// counts as 0, so "ATE" means "ATE0".
bool HayesModem::Execute(uint64_t now, std::string_view cmd, bool* answered) {
  size_t i = 0;
  auto number = [&] {
    int v = 0;
    while (i < cmd.size() && IsDigit(cmd[i])) v = v * 10 + (cmd[i++] - '0');
    return v;
  };
  auto error = [&] {
    Result(now, kResultError, "ERROR");
    *answered = true;
    return false;
  };
  while (i < cmd.size()) {
    char c = Upper(cmd[i++]);
    if (c == ' ') continue;
    if (c == '+') {
      // An extended command runs to the next ";" or the end of the line.
      size_t nameEnd = i;
      while (nameEnd < cmd.size() && std::isalpha(static_cast<unsigned char>(cmd[nameEnd]))) {
        ++nameEnd;
      }
      // Without a ";" find gives npos, which min turns into the end of the line. For
      // "+FCLASS=0;+GMR" the first name is FCLASS, its argument "=0", and the loop goes on at the
      // second "+".
      size_t end = std::min(cmd.find(';', nameEnd), cmd.size());
      std::string name;
      for (char n : cmd.substr(i, nameEnd - i)) name += Upper(n);
      std::optional<std::string> text = ExtendedCommand(name, cmd.substr(nameEnd, end - nameEnd));
      if (name.empty() || !text) return error();
      if (!text->empty()) Information(now, *text);
      i = end < cmd.size() ? end + 1 : end;
      continue;
    }
    if (c == '&' || c == '\\' || c == '%') {
      if (i >= cmd.size()) return error();
      char k = Upper(cmd[i++]);
      std::string_view known = c == '&' ? kAmpersandCommands
                               : c == '\\' ? kBackslashCommands
                                           : kPercentCommands;
      if (known.find(k) == std::string_view::npos) return error();
      number();
      // Restores the settings as Z does, but leaves a call in progress up.
      if (c == '&' && k == 'F') Reset();
      continue;
    }
    switch (c) {
      case 'D': {
        // The dial string takes the whole rest of the line, so D is the last command run. It is
        // checked before dialling, and the result comes later from Tick.
        for (char d : cmd.substr(i)) {
          if (kDialCharacters.find(Upper(d)) == std::string_view::npos) return error();
        }
        Dial(now);
        *answered = true;
        return true;
      }
      case 'S': {
        if (i >= cmd.size() || !IsDigit(cmd[i])) return error();
        int reg = number();
        if (i < cmd.size() && cmd[i] == '=') {
          ++i;
          int value = number();
          registers_[reg] = value;
          // S12 counts in fiftieths of a second: S12=50 gives 50 * 20 = 1000 ms.
          if (reg == 12) guard_ = static_cast<uint64_t>(value) * 20u;
        } else if (i < cmd.size() && cmd[i] == '?') {
          ++i;
          char text[16];
          // A register that was not set is created here as 0 and reads "000"; after S7=60, S7?
          // gives "060".
          std::snprintf(text, sizeof text, "%03d", registers_[reg]);
          Information(now, text);
        } else {
          return error();
        }
        break;
      }
      case 'E': echo_ = number() != 0; break;
      case 'V': verbose_ = number() != 0; break;
      case 'Q': quiet_ = number() != 0; break;
      case 'Z':
        number();
        if (connected_) Hangup(now);
        Reset();
        break;
      case 'H':
        number();
        if (connected_) Hangup(now);
        break;
      case 'O':
        number();
        if (!connected_) return error();
        state_ = State::kOnline;
        // Restarts the silence, so a "+++" soon after the return counts as data. The service is
        // not told of the return, as for it the call never ended.
        lastDataAt_ = now;
        Result(now, kResultConnect, "CONNECT " + std::to_string(options_.rate));
        *answered = true;
        return true;
      case 'I': {
        std::optional<std::string> text = IdentificationText(number());
        if (!text) return error();
        if (!text->empty()) Information(now, *text);
        break;
      }
      default:
        if (kPlainCommands.find(c) == std::string_view::npos) return error();
        number();
        break;
    }
  }
  return true;
}

void HayesModem::Dial(uint64_t now) {
  state_ = State::kDialling;
  dialDoneAt_ = now + options_.connectDelayMs;
}

void HayesModem::Hangup(uint64_t now) {
  // The connected_ check keeps Disconnected to once per call, and lets LineDropped use Hangup to
  // abandon a mere dial.
  if (connected_) service_.Disconnected(now);
  connected_ = false;
  farEndGone_ = false;
  state_ = State::kCommand;
  plusCount_ = 0;
  held_.clear();
}

void HayesModem::LineDropped(uint64_t now) {
  now_ = now;
  Hangup(now);
  // Cleared after the hang-up, so that anything the service sends while being disconnected is
  // discarded too.
  output_.Clear();
  commandLine_.clear();
}

void HayesModem::Tick(uint64_t now) {
  now_ = now;
  // With noAnswer the modem stays in this state until a byte from the gateway or a dropped line
  // ends the dial.
  if (state_ == State::kDialling && !options_.noAnswer && now >= dialDoneAt_) {
    if (!options_.dialResult.empty()) {
      state_ = State::kCommand;
      Result(now, ResultCodeOf(options_.dialResult), options_.dialResult);
    } else {
      state_ = State::kOnline;
      connected_ = true;
      lastDataAt_ = now;
      // Queued before Connected, so that a greeting from the service follows the CONNECT line.
      Result(now, kResultConnect, "CONNECT " + std::to_string(options_.rate));
      service_.Connected(now, *this);
      CarrierCheck(now);
    }
  }
  // The trailing silence has passed: the pluses are dropped and the call stays up, with connected_
  // still set.
  if (state_ == State::kOnline && plusCount_ == 3 && now >= escapeAt_ + guard_) {
    plusCount_ = 0;
    held_.clear();
    state_ = State::kCommand;
    Result(now, kResultOk, "OK");
  }
  // Tested again because the steps above may have changed the state. While the call is escaped to
  // command mode, the service gets no ticks.
  if (state_ == State::kOnline) {
    service_.Tick(now, *this);
    lastServiceTick_ = now;
    CarrierCheck(now);
  }
}

std::string HayesModem::TakeOutput(uint64_t now) { return output_.Take(now); }

// Mirrors the conditions in Tick. A timer added there needs its time here as well, or a caller
// that sleeps until NextEvent wakes too late for it.
uint64_t HayesModem::NextEvent() const {
  uint64_t next = output_.NextDue();
  if (state_ == State::kDialling && !options_.noAnswer) next = std::min(next, dialDoneAt_);
  if (state_ == State::kOnline && plusCount_ == 3) next = std::min(next, escapeAt_ + guard_);
  if (state_ == State::kOnline) next = std::min(next, lastServiceTick_ + kServiceTickMs);
  return next;
}

}  // namespace pagesim

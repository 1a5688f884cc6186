/*
 * Turns the argument list into PagesimSettings plus a verdict, in two stages. The loop in
 * ParseCommandLine offers each option to the groups in turn (line, modem, WCTP, company), and the
 * group that knows it pulls the value, if it has one, from the shared Arguments cursor and stores
 * it. On the way the first modem, TAP and WCTP option names are noted. Once the loop is through,
 * Inconsistency uses those names and the settings to refuse combinations that do not fit one kind
 * of line.
 */
#include "tools/pagesim/pagesim_cli.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace pagesim {
namespace {

constexpr const char* kLineUsage =
    "usage: pagesim --device-dir DIR --port NAME [options]   (a modem on a pseudo-terminal)\n"
    "       pagesim --listen HOST:PORT [--tls-cert FILE --tls-key FILE] [options]\n"
    "                                                         (TAP over TCP or TLS, no modem)\n"
    "       pagesim --wctp HOST:PORT [--tls-cert FILE --tls-key FILE] [options]\n"
    "                                                         (WCTP over HTTP or HTTPS)\n"
    "       pagesim --help | --version\n"
    "the line:\n"
    "  --device-dir DIR    link the pseudo-terminal in DIR ...\n"
    "  --port NAME         ... as NAME\n"
    "  --parity P          none (8N1, default), even (7E1) or odd (7O1): bit 7 is parity\n"
    "  --listen HOST:PORT  take TCP connections on HOST:PORT (PORT 0: any free port)\n"
    "  --wctp HOST:PORT    answer WCTP over HTTP on HOST:PORT (PORT 0: any free port)\n"
    "  --tls-cert FILE     with --listen or --wctp: TLS with this certificate (PEM) ...\n"
    "  --tls-key FILE      ... and its private key (PEM)\n"
    "  --high-bit          set bit 7 of every character sent\n"
    "  --noise TEXT        one character of TEXT after every character sent\n"
    "  --char-delay MS     time between two characters sent\n"
    "the modem:\n"
    "  --rate N            rate reported in CONNECT (default 9600)\n"
    "  --connect-delay MS  time from dial to result (default 1000)\n"
    "  --no-answer         a dial never gets a result\n"
    "  --dial-result TEXT  answer a dial with TEXT (\"NO CARRIER\", \"BUSY\")\n"
    "  --guard MS          escape guard time (default 1000)\n"
    "the WCTP carrier (with --wctp; also --pages, --password, --reject-pin, --silent, --garbage):\n"
    "  --http-status N     answer every request with HTTP status N\n"
    "  --error-code N      answer pages with wctp-Failure errorCode N ...\n"
    "  --error-count N     ... only the first N pages of the run\n"
    "  --reply-delay MS    wait MS before every answer\n";

// The company options that mean something to the WCTP carrier.
constexpr std::string_view kWctpCompanyOptions[] = {"--company", "--pages", "--password",
                                                    "--reject-pin", "--silent", "--garbage"};

// What the next argument is for an option that takes a value.
class Arguments {
 public:
  explicit Arguments(const std::vector<std::string_view>& args) : args_(args) {}
  bool done() const { return next_ >= args_.size(); }
  std::string_view Next() { return args_[next_++]; }
  // The option's value; nullptr when there is none.
  const char* Value() {
    if (done()) return nullptr;
    // The copy adds the terminating NUL that strtoull needs and a view may lack; the pointer is
    // good until the next Value call. The next argument is taken whatever it looks like: in
    // "--port --listen" the port's name becomes "--listen".
    value_ = std::string(Next());
    return value_.c_str();
  }

 private:
  const std::vector<std::string_view>& args_;
  size_t next_ = 0;
  std::string value_;
};

// Reads a plain decimal from 0 to limit. nullptr, which Value gives at the end of the arguments,
// is refused here, so callers can pass Value's result straight in.
std::optional<uint64_t> Number(const char* text, uint64_t limit) {
  // strtoull would skip blanks and take a sign, turning "-1" into a huge number, so the first
  // character must be a digit.
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  // On overflow strtoull returns the largest value, which a limit of UINT64_MAX would let through,
  // so errno has to tell. Success does not clear it, hence the reset.
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v > limit) return std::nullopt;
  return v;
}

// HOST:PORT, HOST an IPv4 address, a name, or an IPv6 address in brackets.
bool ParseHostPort(std::string_view text, PagesimSettings* s) {
  // The last colon splits host from port, so "[::1]:65535" gives "[::1]" and "65535".
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view host = text.substr(0, colon);
  if (host.front() == '[') {
    // Under three characters there is nothing between the brackets, as in "[]".
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    // Without brackets an IPv6 address is ambiguous: "::1:80" could be all address, or address and
    // port.
    return false;
  }
  std::string port(text.substr(colon + 1));
  std::optional<uint64_t> n = Number(port.c_str(), 65535);
  if (!n) return false;
  // Stored once both parts have passed, so a bad value leaves the settings alone.
  s->listenHost = host;
  s->listenPort = static_cast<uint16_t>(*n);
  return true;
}

// kNo hands the argument on to the next group of options; kBadValue means the option was
// recognised, and ends the parse.
enum class Taken { kNo, kYes, kBadValue };

// Options of the line itself and its faults. kNo is returned before any value is pulled, so the
// next group finds the cursor where it was.
Taken Line(std::string_view arg, Arguments& a, PagesimSettings* s) {
  auto text = [&](std::string* out, bool mayBeEmpty) {
    const char* v = a.Value();
    if (v == nullptr || (!mayBeEmpty && *v == '\0')) return Taken::kBadValue;
    *out = v;
    return Taken::kYes;
  };
  if (arg == "--device-dir") return text(&s->deviceDir, false);
  if (arg == "--port") return text(&s->port, false);
  if (arg == "--tls-cert") return text(&s->tlsCert, false);
  if (arg == "--tls-key") return text(&s->tlsKey, false);
  if (arg == "--noise") return text(&s->modem.noise, false);
  // Both store to the same host and port. Giving the two together sets both flags, which
  // WctpInconsistency then refuses.
  if (arg == "--listen" || arg == "--wctp") {
    const char* v = a.Value();
    if (v == nullptr || !ParseHostPort(v, s)) return Taken::kBadValue;
    (arg == "--wctp" ? s->wctp : s->listen) = true;
    return Taken::kYes;
  }
  if (arg == "--parity") {
    const char* v = a.Value();
    std::optional<Parity> p = v ? ParityNamed(v) : std::nullopt;
    if (!p) return Taken::kBadValue;
    s->parity = *p;
    return Taken::kYes;
  }
  if (arg == "--high-bit") {
    s->modem.highBit = true;
    return Taken::kYes;
  }
  if (arg == "--char-delay") {
    std::optional<uint64_t> n = Number(a.Value(), UINT64_MAX);
    if (!n) return Taken::kBadValue;
    s->modem.charDelayMs = *n;
    return Taken::kYes;
  }
  return Taken::kNo;
}

// Options of the modem; *given names them for the check against --listen.
Taken Modem(std::string_view arg, Arguments& a, ModemOptions* m, std::string* given) {
  Taken taken = Taken::kYes;
  if (arg == "--rate") {
    std::optional<uint64_t> n = Number(a.Value(), UINT32_MAX);
    if (n) m->rate = static_cast<uint32_t>(*n);
    else taken = Taken::kBadValue;
  } else if (arg == "--connect-delay" || arg == "--guard") {
    std::optional<uint64_t> n = Number(a.Value(), UINT64_MAX);
    if (n) (arg == "--guard" ? m->guardMs : m->connectDelayMs) = *n;
    else taken = Taken::kBadValue;
  } else if (arg == "--no-answer") {
    m->noAnswer = true;
  } else if (arg == "--dial-result") {
    const char* v = a.Value();
    if (v != nullptr && *v != '\0') m->dialResult = v;
    else taken = Taken::kBadValue;
  } else {
    return Taken::kNo;
  }
  // Keeps the first name alone, for the error message. The values could not tell that an option
  // was given: "--rate 9600" equals the default.
  if (given->empty()) *given = arg;
  return taken;
}

// Options of the WCTP carrier; *given names the first for the check
// against the other lines.
Taken Wctp(std::string_view arg, Arguments& a, WctpOptions* w, std::string* given) {
  // n is both value and verdict: if it is empty at the end, the result is kBadValue.
  std::optional<uint64_t> n;
  if (arg == "--http-status") {
    // Number sets the upper bound and the next line the lower: 600 and 99 are both refused, 100 to
    // 599 pass.
    n = Number(a.Value(), 599);
    if (n && *n >= 100) w->httpStatus = static_cast<int>(*n);
    else n.reset();
  } else if (arg == "--error-code") {
    n = Number(a.Value(), 999);
    if (n && *n >= 100) w->errorCode = static_cast<int>(*n);
    else n.reset();
  } else if (arg == "--error-count") {
    n = Number(a.Value(), UINT32_MAX);
    if (n) w->errorCount = static_cast<uint32_t>(*n);
  } else if (arg == "--reply-delay") {
    n = Number(a.Value(), UINT64_MAX);
    if (n) w->replyDelayMs = *n;
  } else {
    return Taken::kNo;
  }
  if (given->empty()) *given = arg;
  return n ? Taken::kYes : Taken::kBadValue;
}

// What --wctp does not go with; "" when the settings hold together.
std::string WctpInconsistency(const PagesimSettings& s, const std::string& modemOption,
                              const std::string& tapOption) {
  if (s.listen) return "--wctp and --listen: give one";
  if (!s.deviceDir.empty() || !s.port.empty()) {
    return "--wctp takes the place of --device-dir and --port";
  }
  if (!modemOption.empty()) return modemOption + " is a modem option; --wctp has no modem";
  if (!tapOption.empty()) return tapOption + " is a TAP option; --wctp answers WCTP";
  // Judged by value, unlike the modem options, so "--parity none" passes here.
  if (s.parity != Parity::kNone) return "--parity is for the pseudo-terminal, not --wctp";
  if (s.modem.highBit || !s.modem.noise.empty() || s.modem.charDelayMs != 0) {
    return "--high-bit, --noise and --char-delay are faults of a TAP line, not --wctp";
  }
  if (s.tlsCert.empty() != s.tlsKey.empty()) return "--tls-cert and --tls-key go together";
  return "";
}

// The combinations that make no sense; "" when the settings hold together.
std::string Inconsistency(const PagesimSettings& s, const std::string& modemOption,
                          const std::string& tapOption, const std::string& wctpOption) {
  // --wctp is settled first, so the checks after it deal with a TAP listener or a pseudo-terminal.
  if (s.wctp) return WctpInconsistency(s, modemOption, tapOption);
  if (!wctpOption.empty()) return wctpOption + " needs --wctp";
  if (s.listen) {
    if (!s.deviceDir.empty() || !s.port.empty()) {
      return "--listen takes the place of --device-dir and --port";
    }
    if (!modemOption.empty()) return modemOption + " is a modem option; --listen has no modem";
    if (s.parity != Parity::kNone) return "--parity is for the pseudo-terminal, not --listen";
    if (s.tlsCert.empty() != s.tlsKey.empty()) return "--tls-cert and --tls-key go together";
    return "";
  }
  if (!s.tlsCert.empty() || !s.tlsKey.empty()) {
    return "--tls-cert and --tls-key need --listen or --wctp";
  }
  if (s.deviceDir.empty() || s.port.empty()) {
    return "give --device-dir DIR and --port NAME, or --listen HOST:PORT";
  }
  if (s.port.find('/') != std::string::npos) return "--port takes a name, not a path";
  if (s.parity != Parity::kNone && s.modem.highBit) {
    return "--high-bit and --parity " + std::string(s.parity == Parity::kEven ? "even" : "odd") +
           " both set bit 7";
  }
  return "";
}

}  // namespace

// Options ahead of a failing one have already been stored, so *s is complete and consistent only
// with kRun.
CliResult ParseCommandLine(const std::vector<std::string_view>& args, PagesimSettings* s) {
  Arguments a(args);
  std::string modemOption, tapOption, wctpOption;
  while (!a.done()) {
    std::string_view arg = a.Next();
    // Ends the parse at once: what follows is not looked at and Inconsistency does not run, but a
    // bad option earlier has already been reported.
    if (arg == "--help") return {CliAction::kHelp, ""};
    if (arg == "--version") return {CliAction::kVersion, ""};
    Taken taken = Line(arg, a, s);
    if (taken == Taken::kNo) taken = Modem(arg, a, &s->modem, &modemOption);
    if (taken == Taken::kNo) taken = Wctp(arg, a, &s->wctpOptions, &wctpOption);
    if (taken == Taken::kNo) {
      bool ok = true;
      if (ParseCompanyOption(arg, [&a] { return a.Value(); }, &s->company, &ok)) {
        taken = ok ? Taken::kYes : Taken::kBadValue;
        // Options the WCTP carrier shares are kept out of tapOption: "--pages" goes with --wctp,
        // while "--nak-blocks" is noted and refused later.
        bool shared = false;
        for (std::string_view name : kWctpCompanyOptions) shared = shared || arg == name;
        if (!shared && tapOption.empty()) tapOption = arg;
      }
    }
    if (taken == Taken::kNo) {
      return {CliAction::kError, "unknown option " + std::string(arg) + " (see pagesim --help)"};
    }
    if (taken == Taken::kBadValue) {
      return {CliAction::kError, "bad or missing value for " + std::string(arg)};
    }
  }
  std::string wrong = Inconsistency(*s, modemOption, tapOption, wctpOption);
  if (!wrong.empty()) return {CliAction::kError, wrong};
  return {CliAction::kRun, ""};
}

std::string UsageText() { return std::string(kLineUsage) + CompanyUsage(); }

// PAGESIM_VERSION must be a string literal, since it is joined to its neighbours at compile time.
std::string VersionText() { return "pagesim " PAGESIM_VERSION "\n"; }

}  // namespace pagesim

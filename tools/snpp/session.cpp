/*
 * Turns each client line into replies and, at SEND, into one mail. Line passes text to DataLine
 * while a DATA block is open and to Command otherwise; Command looks up the first word with
 * CommandOf and hands the rest to a handler. The handlers fill pagers_, pins_, message_ and the
 * extras, Send copies them into a PageMail for the backend, and Reset empties them. Replies are
 * appended to the caller's string, and the returned bool says whether the connection stays open.
 * The login and the two failure counters lie outside the transaction, so Reset leaves them alone.
 */
#include "tools/snpp/session.h"

#include <algorithm>
#include <array>

#include "tools/snpp/snpp_messages.h"

namespace snpp {
namespace {

enum class Cmd {
  kUnknown, kPager, kMessage, kReset, kSend, kQuit, kHelp, kLogin, kLevel, kSubject, kData,
  kHold, kCaller, kAlert, kCoverage, kOther,
};

struct CommandName {
  std::string_view name;
  Cmd cmd;
};

// RFC 1861 names a command by its first four letters; the client may write
// more of the name, in any case.
constexpr CommandName kCommands[] = {
    {"PAGER", Cmd::kPager},     {"MESSAGE", Cmd::kMessage}, {"RESET", Cmd::kReset},
    {"SEND", Cmd::kSend},       {"QUIT", Cmd::kQuit},       {"HELP", Cmd::kHelp},
    {"LOGIN", Cmd::kLogin},     {"LEVEL", Cmd::kLevel},     {"SUBJECT", Cmd::kSubject},
    {"DATA", Cmd::kData},       {"HOLDUNTIL", Cmd::kHold},  {"CALLERID", Cmd::kCaller},
    {"ALERT", Cmd::kAlert},     {"COVERAGE", Cmd::kCoverage},
};

// Commands of the protocol this gateway does not offer (level 3, SITE and
// a common extension): refused, but not counted as the client's errors.
constexpr std::string_view kOtherCommands[] = {"2WAY", "PING", "EXPT", "NOQU", "ACKR", "RTYP",
                                               "MCRE", "MSTA", "KTAG", "SITE", "XWHO"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The first word of the text and what follows the blanks after it.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  // Both results are views into the caller's text. A leading blank gives an empty word, and blanks
  // at the end of the rest stay, so handlers that mind them call TrimBlanks.
  size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  std::string_view rest = text.substr(end);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  return {text.substr(0, end), rest};
}

Cmd CommandOf(std::string_view word) {
  std::string upper = Upper(word);
  // Shorter words must stop here: "PAG", or an empty word, would otherwise pass the prefix test
  // below.
  if (upper.size() < 4) return Cmd::kUnknown;
  for (const CommandName& c : kCommands) {
    // The typed word must be a prefix of the full name, so "PAGE" and "pager" match but "PAGERS"
    // does not. The first four letters of the table's names all differ, so the order of entries
    // does not matter.
    if (c.name.starts_with(upper)) return c.cmd;
  }
  for (std::string_view other : kOtherCommands) {
    // Here the test runs the other way: the four-letter name must begin the typed word, so longer
    // spellings match too.
    if (upper.starts_with(other)) return Cmd::kOther;
  }
  return Cmd::kUnknown;
}

// True for empty text, so a caller that needs at least one character checks that itself.
bool AllOf(std::string_view text, bool (*ok)(char)) {
  return std::all_of(text.begin(), text.end(), ok);
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// The ":" must stay out of this set, because it separates the PIN from the password in the
// finished address.
bool IsPinChar(char c) { return IsAlnum(c) || c == '.' || c == '-' || c == '_'; }
bool IsDomainChar(char c) { return IsAlnum(c) || c == '.' || c == '-'; }

constexpr size_t kMaxPin = 32;
constexpr size_t kMaxDomain = 253;
// The gateway keeps an access code of up to 20 characters.
constexpr size_t kMaxPagerPassword = 20;

}  // namespace

std::string ForLog(std::string_view text, size_t max) {
  std::string out;
  for (char c : text.substr(0, max)) {
    unsigned char u = static_cast<unsigned char>(c);
    // The unsigned value keeps bytes from 0x80 up unchanged; as a signed char they would be
    // negative and count as control characters.
    out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  if (text.size() > max) out += "...";
  return out;
}

bool PagerAddress(std::string_view pin, std::string_view password,
                  std::string_view default_domain, std::string* address, std::string* reason) {
  if (pin.empty()) {
    *reason = SnppFormat(kMsgNoPagerId);
    return false;
  }
  // The split is at the first "@". In "1@a@b" the domain becomes "a@b", which IsDomainChar
  // refuses. Without "@", substr(0, npos) takes the whole text as the PIN.
  size_t at = pin.find('@');
  std::string_view user = pin.substr(0, at);
  std::string_view domain = at == std::string_view::npos ? default_domain : pin.substr(at + 1);
  if (user.empty() || user.size() > kMaxPin || !AllOf(user, IsPinChar) ||
      (at != std::string_view::npos &&
       (domain.empty() || domain.size() > kMaxDomain || !AllOf(domain, IsDomainChar)))) {
    *reason = SnppFormat(kMsgBadPin, {ForLog(pin, 40)});
    return false;
  }
  if (password.size() > kMaxPagerPassword || !AllOf(password, IsAlnum)) {
    *reason = SnppFormat(kMsgBadPagerPassword);
    return false;
  }
  // Reached with an empty domain only for a bare PIN without a default, since an empty domain
  // after "@" was refused above.
  if (domain.empty()) {
    *reason = SnppFormat(kMsgNoDefaultDomain);
    return false;
  }
  *address = std::string(user);
  if (!password.empty()) *address += ":" + std::string(password);
  *address += "@" + std::string(domain);
  return true;
}

// The options are copied, so later changes by the caller do not reach this session. The backend is
// kept by reference and must outlive it. A client that is not on loopback needs a login whatever
// the options say.
Session::Session(Backend& backend, const SessionOptions& options, std::string client,
                 bool loopback)
    : backend_(backend),
      options_(options),
      client_(std::move(client)),
      login_required_(options.login_required || !loopback) {}

std::string Session::Greeting() const { return SnppFormat(kMsgGreeting, {kVersion}) + "\r\n"; }

std::string Session::UserForLog() const {
  return user_.empty() ? SnppFormat(kMsgLogNoLogin) : SnppFormat(kMsgLogUser, {user_});
}

void Session::Reply(std::string* out, uint16_t message,
                    std::initializer_list<std::string_view> args) {
  *out += SnppFormat(message, args);
  *out += "\r\n";
}

bool Session::Error(std::string* out, uint16_t message,
                    std::initializer_list<std::string_view> args) {
  Reply(out, message, args);
  // With max_errors at 5, the first four errors return true and the fifth adds the closing reply.
  // No command sets the count back.
  if (++errors_ < options_.limits.max_errors) return true;
  Reply(out, kMsgTooManyErrors);
  backend_.Log(SnppFormat(kMsgLogTooManyErrors, {client_, UserForLog()}));
  return false;
}

bool Session::Line(std::string_view line, std::string* out) {
  if (in_data_) {
    DataLine(line, out);
    return true;
  }
  return Command(line, out);
}

bool Session::LongLine(std::string_view start, std::string* out) {
  if (in_data_) {
    // The line is dropped without a reply, because the client expects none before the final ".";
    // DataLine then refuses the whole message.
    data_too_long_ = true;
    return true;
  }
  // A message on one over-long line is a message too long, not garbage.
  if (CommandOf(SplitWord(start).first) == Cmd::kMessage) {
    Reply(out, kMsgMessageTooLong, {std::to_string(options_.limits.max_message)});
    return true;
  }
  return Error(out, kMsgLineTooLong, {std::to_string(options_.limits.max_line)});
}

bool Session::Command(std::string_view line, std::string* out) {
  auto [word, args] = SplitWord(line);
  switch (CommandOf(word)) {
    case Cmd::kPager: Pager(args, out); return true;
    case Cmd::kMessage: Message(args, out); return true;
    case Cmd::kReset: Reset(); Reply(out, kMsgReset); return true;
    case Cmd::kSend: Send(out); return true;
    case Cmd::kQuit: Reply(out, kMsgGoodbye); return false;
    case Cmd::kHelp: Help(out); return true;
    case Cmd::kLogin: return Login(args, out);
    case Cmd::kLevel: {
      std::string_view level = TrimBlanks(args);
      // The order matters: at most two digits are known to be there before stoi runs, so it can
      // neither throw nor overflow. "03" is stored as "3", and "12" fails the last test.
      bool ok = !level.empty() && level.size() <= 2 &&
                AllOf(level, [](char c) { return c >= '0' && c <= '9'; }) &&
                std::stoi(std::string(level)) <= 11;
      if (ok) level_ = std::to_string(std::stoi(std::string(level)));
      Reply(out, ok ? kMsgLevelOk : kMsgLevelBad);
      return true;
    }
    case Cmd::kSubject:
      if (TrimBlanks(args).empty()) {
        Reply(out, kMsgSubjectBad);
      } else {
        subject_ = std::string(args);
        Reply(out, kMsgSubjectOk);
      }
      return true;
    case Cmd::kCaller:
      if (TrimBlanks(args).empty()) {
        Reply(out, kMsgCallerBad);
      } else {
        caller_id_ = std::string(TrimBlanks(args));
        Reply(out, kMsgCallerOk);
      }
      return true;
    case Cmd::kData:
      // Refused before in_data_ is set, so the lines that follow are still read as commands.
      if (has_message_) {
        Reply(out, kMsgMessageTwice);
        return true;
      }
      in_data_ = true;
      data_.clear();
      data_size_ = 0;
      data_too_long_ = false;
      Reply(out, kMsgDataBegin);
      return true;
    case Cmd::kHold: Reply(out, kMsgHoldRefused); return true;
    case Cmd::kAlert: Reply(out, kMsgAlertRefused); return true;
    case Cmd::kCoverage: Reply(out, kMsgCoverageRefused); return true;
    case Cmd::kOther: Reply(out, kMsgNotImplemented, {ForLog(Upper(word), 16)}); return true;
    // Without a default label, a compiler with switch warnings can point out a Cmd value that has
    // no case.
    case Cmd::kUnknown: break;
  }
  return Error(out, kMsgUnknown);
}

void Session::DataLine(std::string_view line, std::string* out) {
  // Tested before the dot is removed below; otherwise a stuffed ".." would end the block instead
  // of giving a line ".".
  if (line == ".") {
    in_data_ = false;
    if (data_too_long_) {
      Reply(out, kMsgMessageTooLong, {std::to_string(options_.limits.max_message)});
    } else if (std::all_of(data_.begin(), data_.end(),
                           [](const std::string& l) { return TrimBlanks(l).empty(); })) {
      Reply(out, kMsgMessageEmpty);
    } else {
      message_ = std::move(data_);
      has_message_ = true;
      Reply(out, kMsgMessageOk);
    }
    data_.clear();
    return;
  }
  if (line.starts_with('.')) line.remove_prefix(1);
  if (data_too_long_) return;
  // Each line after the first adds one for the line break that joins it: "12345" and "6789" count
  // 5 + 1 + 4 = 10. A removed leading dot is not counted.
  data_size_ += line.size() + (data_.empty() ? 0 : 1);
  if (data_size_ > options_.limits.max_message) {
    data_too_long_ = true;
    data_.clear();
    return;
  }
  data_.emplace_back(line);
}

void Session::Pager(std::string_view args, std::string* out) {
  if (login_required_ && user_.empty()) {
    Reply(out, kMsgLoginRequired);
    return;
  }
  auto [pin, password] = SplitWord(args);
  password = TrimBlanks(password);
  // Checked before the lookup and the duplicate test, so with a full list even a pager already on
  // it is refused.
  if (pagers_.size() >= options_.limits.max_pagers) {
    Reply(out, kMsgTooManyPagers, {std::to_string(options_.limits.max_pagers)});
    return;
  }
  std::string address, reason;
  std::string shown;  // the pager as replies and the log name it: never its password
  ServiceCheck check{ServiceCheck::kNoService, {}};
  // The first call builds the address without the password, the second the one to mail to. If the
  // second fails, shown is already set for the log and reason tells of the password. If either
  // fails, check stays kNoService and the backend is not asked.
  if (PagerAddress(pin, "", options_.default_domain, &shown, &reason) &&
      PagerAddress(pin, password, options_.default_domain, &address, &reason)) {
    check = backend_.FindService(shown);
    reason = check.reason;
  }
  if (check.result != ServiceCheck::kFound) {
    backend_.Log(SnppFormat(kMsgLogPagerRefused,
                            {shown.empty() ? ForLog(pin, 40) : shown, client_, UserForLog(), reason}));
    Reply(out, check.result == ServiceCheck::kFailed ? kMsgPagerFailed : kMsgPagerInvalid,
          {reason});
    return;
  }
  auto same = [&](const std::string& a) { return Upper(a) == Upper(address); };
  if (std::none_of(pagers_.begin(), pagers_.end(), same)) {
    // The two lists grow together, so pins_ names the same pagers as pagers_ in the same order. A
    // repeated pager is answered as accepted but not added.
    pagers_.push_back(address);
    pins_.push_back(shown);
  }
  Reply(out, kMsgPagerAccepted);
}

void Session::Message(std::string_view text, std::string* out) {
  if (has_message_) {
    Reply(out, kMsgMessageTwice);
  } else if (TrimBlanks(text).empty()) {
    Reply(out, kMsgMessageEmpty);
  } else if (text.size() > options_.limits.max_message) {
    Reply(out, kMsgMessageTooLong, {std::to_string(options_.limits.max_message)});
  } else {
    message_ = {std::string(text)};
    has_message_ = true;
    Reply(out, kMsgMessageOk);
  }
}

// The password is all the text after the name, blanks included. An empty name is refused without
// asking the backend. Failures have their own counter, which a success clears, and a refused
// attempt leaves an earlier login in place.
bool Session::Login(std::string_view args, std::string* out) {
  auto [name, password] = SplitWord(args);
  if (!name.empty() && backend_.CheckLogin(name, password)) {
    user_ = std::string(name);
    login_failures_ = 0;
    backend_.Log(SnppFormat(kMsgLogLogin, {user_, client_}));
    Reply(out, kMsgLoginOk);
    return true;
  }
  backend_.Log(SnppFormat(kMsgLogLoginRefused, {ForLog(name, 40), client_}));
  Reply(out, kMsgLoginBad);
  if (++login_failures_ < options_.limits.max_login_failures) return true;
  Reply(out, kMsgTooManyErrors);
  backend_.Log(SnppFormat(kMsgLogTooManyErrors, {client_, UserForLog()}));
  return false;
}

void Session::Send(std::string* out) {
  if (pagers_.empty() || !has_message_) {
    Reply(out, kMsgIncomplete);
    return;
  }
  PageMail mail;
  // A logged-in user is the sender, whatever CALLerid claims: the login is
  // the identity the server checked. Without a login (only from this
  // machine) the caller id names the sender.
  const std::string& sender = user_.empty() ? caller_id_ : user_;
  // When a logged-in name is no mail address, from stays empty; the caller id is not tried
  // instead, though it still travels in mail.caller_id.
  if (!sender.empty() && backend_.IsAddress(sender)) mail.from = sender;
  mail.to = pagers_;
  mail.subject = subject_;
  mail.body = message_;
  mail.level = level_;
  mail.caller_id = caller_id_;
  mail.user = user_;

  std::string pins;
  for (const std::string& p : pins_) pins += (pins.empty() ? "" : ", ") + p;
  std::string reason;
  // On failure the return comes before Reset, so the pagers and the message remain and the client
  // can simply repeat SEND.
  if (backend_.Submit(mail, &reason) != 0) {
    backend_.Log(SnppFormat(kMsgLogPageNotStored, {client_, UserForLog(), pins, reason}));
    Reply(out, kMsgNotStored, {reason});
    return;
  }
  backend_.Log(SnppFormat(kMsgLogPageStored, {client_, UserForLog(), pins}));
  Reply(out, kMsgSent);
  Reset();
}

void Session::Help(std::string* out) {
  std::string domain = options_.default_domain.empty() ? "none" : options_.default_domain;
  // Each number from kMsgHelpFirst to kMsgHelpLast is sent as a reply, so a help text must lie
  // within that range to appear. All get the domain as their argument.
  for (uint16_t n = kMsgHelpFirst; n <= kMsgHelpLast; ++n) Reply(out, n, {domain});
  Reply(out, kMsgHelpEnd);
}

void Session::Reset() {
  pagers_.clear();
  pins_.clear();
  has_message_ = false;
  message_.clear();
  subject_.clear();
  level_.clear();
  caller_id_.clear();
}

}  // namespace snpp

/*
 * Keeps the client replies and log lines in one table and builds them by number. SnppFormat()
 * looks the template up through SnppText(), makes a buffer large enough for the result and lets
 * HostFormatText() put the arguments in. Arguments go by position, so changing the order of the
 * "%s" in a text means changing its callers too. The table is constant, so no call depends on an
 * earlier one.
 */
#include "tools/snpp/snpp_messages.h"

#include <span>
#include <vector>

#include "host/host.h"

namespace snpp {
namespace {

// Pairs a number from snpp_messages.h, or a help number from 40 to 55, with its text. The view
// points at a string literal, which lasts as long as the program.
struct Text {
  uint16_t number;
  std::string_view text;
};

// The order of the entries does not matter to the lookup, but each number must appear once, as the
// first match wins. The help lines carry plain numbers that have to fill kMsgHelpFirst to
// kMsgHelpLast without a gap: 40 to 55 makes 16 lines, and with kMsgHelpEnd the 17 replies the
// protocol test counts. The tests also compare several texts word for word, among them the
// greeting, the time-out and the listening line, from which they take the port.
constexpr Text kTexts[] = {
    {kMsgGreeting, "220 SNPP (V3) Gateway Ready (snpp %s)"},
    {kMsgPagerAccepted, "250 Pager ID Accepted"},
    {kMsgPagerInvalid, "550 Error, Invalid Pager ID: %s"},
    {kMsgTooManyPagers, "552 Maximum Entries Exceeded: at most %s pagers per page"},
    {kMsgLoginRequired, "503 Error, Login Required: give LOGIn before PAGEr"},
    {kMsgMessageOk, "250 Message OK"},
    {kMsgMessageTwice, "503 ERROR, Message Already Entered"},
    {kMsgMessageEmpty, "550 ERROR, Invalid Message: it is empty"},
    {kMsgMessageTooLong, "552 Error, Message Too Long: at most %s characters"},
    {kMsgReset, "250 RESET OK"},
    {kMsgSent, "250 Message Sent Successfully"},
    {kMsgIncomplete, "503 Error, Pager ID or Message Incomplete"},
    {kMsgNotStored, "554 Error, failed: the page could not be stored (%s)"},
    {kMsgGoodbye, "221 OK, Goodbye"},
    {kMsgHelpEnd, "250 End of Help Information"},
    {kMsgUnknown, "500 Command Not Implemented, Try Again"},
    {kMsgLineTooLong, "500 Error, Line Too Long: at most %s characters"},
    {kMsgTooManyErrors, "421 Too Many Errors, Goodbye"},
    {kMsgIdle, "421 Timeout, Goodbye"},
    {kMsgStopping, "421 Gateway Service Unavailable, Goodbye"},
    {kMsgTooManyClients, "421 Too Many Connections, Try Again Later"},
    {kMsgLoginOk, "250 Login Accepted"},
    {kMsgLoginBad, "550 Error, Invalid Login or Password"},
    {kMsgLevelOk, "250 OK, Service Level Accepted"},
    {kMsgLevelBad, "550 Error, Invalid Service Level: give 0 to 11"},
    {kMsgSubjectOk, "250 Message Subject OK"},
    {kMsgSubjectBad, "550 Error, Invalid Subject: it is empty"},
    {kMsgCallerOk, "250 Caller ID Accepted"},
    {kMsgCallerBad, "550 Error, Invalid Caller ID: it is empty"},
    {kMsgDataBegin, "354 Begin Input; End with <CRLF>'.'<CRLF>"},
    {kMsgHoldRefused,
     "500 Command Not Implemented: this gateway has no queue for delayed pages (HOLDuntil)"},
    {kMsgAlertRefused, "500 Command Not Implemented: this gateway has no alert override (ALERt)"},
    {kMsgCoverageRefused,
     "500 Command Not Implemented: this gateway has no alternate coverage (COVErage)"},
    {kMsgNotImplemented, "500 Command Not Implemented: %s is not supported by this gateway"},
    {kMsgPagerFailed, "554 Error, failed: %s; try again later"},

    {40, "214 Commands of this gateway (RFC 1861 level 1 and part of level 2):"},
    {41, "214 PAGEr <PIN>[@<domain>] [<pager password>]  add a pager to this page"},
    {42, "214 MESSage <text>          the message, on one line"},
    {43, "214 DATA                    the message on several lines, ended by a line \".\""},
    {44, "214 SUBJect <text>          the subject of the page"},
    {45, "214 CALLerid <sender>       who sends the page"},
    {46, "214 LEVEl <0-11>            the service level, kept with the page"},
    {47, "214 LOGIn <user> <password> log in (needed from other machines)"},
    {48, "214 SEND                    hand the page to the gateway"},
    {49, "214 RESEt                   forget the pagers and the message given so far"},
    {50, "214 QUIT                    end the session"},
    {51, "214 HELP                    this text"},
    {52, "214 HOLDuntil, ALERt and COVErage are refused: this gateway pages at once,"},
    {53, "214 with the paging company's own alert and coverage."},
    {54, "214 A PIN without @<domain> goes to the default paging service (%s)."},
    {55, "214 SEND answers 250 once the page waits for the gateway's next pass."},

    {kMsgNoPagerId, "give a PIN"},
    {kMsgBadPin, "\"%s\" is not a PIN: use letters, digits, \".\", \"-\", \"_\" and one \"@\""},
    {kMsgBadPagerPassword, "the pager password is letters and digits, at most 20"},
    {kMsgNoDefaultDomain, "give PIN@DOMAIN: this gateway has no default paging service"},
    {kMsgNoService, "no paging service for %s"},
    {kMsgBookUnreadable, "the address book cannot be read (%s)"},

    {kMsgLogStarted, "SNPP: SNPP server %s listening on %s"},
    {kMsgLogStopped, "SNPP: SNPP server %s stopped"},
    {kMsgLogListenFailed, "SNPP: cannot listen on %s: %s"},
    {kMsgLogBadSetting, "SNPP: the setting %s=%s is not valid: %s"},
    {kMsgLogUsersUnreadable, "SNPP: the user file %s cannot be read: %s"},
    {kMsgLogPageStored, "SNPP: page from %s (%s) to %s accepted for the gateway"},
    {kMsgLogPageNotStored, "SNPP: page from %s (%s) to %s not stored: %s"},
    {kMsgLogPagerRefused, "SNPP: pager %s from %s (%s) refused: %s"},
    {kMsgLogLogin, "SNPP: user %s logged in from %s"},
    {kMsgLogLoginRefused, "SNPP: login of %s from %s refused"},
    {kMsgLogTooManyErrors, "SNPP: client %s (%s) disconnected after too many errors"},
    {kMsgLogIdle, "SNPP: client %s (%s) disconnected after %s seconds without a command"},
    {kMsgLogTooManyClients, "SNPP: client %s refused: %s connections are open"},
    {kMsgLogUser, "user %s"},
    {kMsgLogNoLogin, "no login"},
    {kMsgLogNoUsers, "no user file is set (SNPPUsers)"},
    {kMsgStatus, "Listening on %s, %s connections"},
};

}  // namespace

// The view of a known text stays valid after the call. For an unknown number it is empty and its
// data() is null, so it must not be handed on as a C string.
std::string_view SnppText(uint16_t number) {
  for (const Text& t : kTexts) {
    if (t.number == number) return t.text;
  }
  return {};
}

std::string SnppFormat(uint16_t number, std::initializer_list<std::string_view> args) {
  std::string_view format = SnppText(number);
  // Counting the "%s" as well as the arguments gives an upper bound as long as each argument is
  // used once; the one added byte leaves room for a terminator and keeps the buffer from being
  // empty. The greeting with "1.12" gets 37 + 1 + 4 = 42 bytes for 39 characters.
  size_t size = format.size() + 1;
  for (std::string_view a : args) size += a.size();
  // HostFormatText writes at most 65534 characters; longer texts never come
  // out of this table (the arguments are bounded by the session's limits).
  std::vector<char> buffer(std::min<size_t>(size, 0xFFFF));
  // The cap of 0xFFFF above keeps this cast exact: a size of 65536 would turn into 0.
  uint16_t n = HostFormatText(buffer.data(), static_cast<uint16_t>(buffer.size()), format,
                              std::span<const std::string_view>(args.begin(), args.size()));
  return std::string(buffer.data(), n);
}

}  // namespace snpp

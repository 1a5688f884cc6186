// The texts of snpp: every reply a client reads and every line the server
// logs. Replies start with their RFC 1861 reply code; each "%s" takes the
// next argument.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace snpp {

inline constexpr std::string_view kVersion = "1.12";

// Replies.
inline constexpr uint16_t kMsgGreeting = 1;
inline constexpr uint16_t kMsgPagerAccepted = 2;
inline constexpr uint16_t kMsgPagerInvalid = 3;
inline constexpr uint16_t kMsgTooManyPagers = 4;
inline constexpr uint16_t kMsgLoginRequired = 5;
inline constexpr uint16_t kMsgMessageOk = 6;
inline constexpr uint16_t kMsgMessageTwice = 7;
inline constexpr uint16_t kMsgMessageEmpty = 8;
inline constexpr uint16_t kMsgMessageTooLong = 9;
inline constexpr uint16_t kMsgReset = 10;
inline constexpr uint16_t kMsgSent = 11;
inline constexpr uint16_t kMsgIncomplete = 12;
inline constexpr uint16_t kMsgNotStored = 13;
inline constexpr uint16_t kMsgGoodbye = 14;
inline constexpr uint16_t kMsgHelpEnd = 15;
inline constexpr uint16_t kMsgUnknown = 16;
inline constexpr uint16_t kMsgLineTooLong = 17;
inline constexpr uint16_t kMsgTooManyErrors = 18;
inline constexpr uint16_t kMsgIdle = 19;
inline constexpr uint16_t kMsgStopping = 20;
inline constexpr uint16_t kMsgTooManyClients = 21;
inline constexpr uint16_t kMsgLoginOk = 22;
inline constexpr uint16_t kMsgLoginBad = 23;
inline constexpr uint16_t kMsgLevelOk = 24;
inline constexpr uint16_t kMsgLevelBad = 25;
inline constexpr uint16_t kMsgSubjectOk = 26;
inline constexpr uint16_t kMsgSubjectBad = 27;
inline constexpr uint16_t kMsgCallerOk = 28;
inline constexpr uint16_t kMsgCallerBad = 29;
inline constexpr uint16_t kMsgDataBegin = 30;
inline constexpr uint16_t kMsgHoldRefused = 31;
inline constexpr uint16_t kMsgAlertRefused = 32;
inline constexpr uint16_t kMsgCoverageRefused = 33;
inline constexpr uint16_t kMsgNotImplemented = 34;
inline constexpr uint16_t kMsgPagerFailed = 35;
// The lines of the HELP reply, in order, before kMsgHelpEnd.
inline constexpr uint16_t kMsgHelpFirst = 40;
inline constexpr uint16_t kMsgHelpLast = 55;

// Reasons given with kMsgPagerInvalid.
inline constexpr uint16_t kMsgNoPagerId = 60;
inline constexpr uint16_t kMsgBadPin = 61;
inline constexpr uint16_t kMsgBadPagerPassword = 62;
inline constexpr uint16_t kMsgNoDefaultDomain = 63;
inline constexpr uint16_t kMsgNoService = 64;
inline constexpr uint16_t kMsgBookUnreadable = 65;

// Log lines.
inline constexpr uint16_t kMsgLogStarted = 100;
inline constexpr uint16_t kMsgLogStopped = 101;
inline constexpr uint16_t kMsgLogListenFailed = 102;
inline constexpr uint16_t kMsgLogBadSetting = 103;
inline constexpr uint16_t kMsgLogUsersUnreadable = 104;
inline constexpr uint16_t kMsgLogPageStored = 105;
inline constexpr uint16_t kMsgLogPageNotStored = 106;
inline constexpr uint16_t kMsgLogPagerRefused = 107;
inline constexpr uint16_t kMsgLogLogin = 108;
inline constexpr uint16_t kMsgLogLoginRefused = 109;
inline constexpr uint16_t kMsgLogTooManyErrors = 110;
inline constexpr uint16_t kMsgLogIdle = 111;
inline constexpr uint16_t kMsgLogTooManyClients = 112;
inline constexpr uint16_t kMsgLogUser = 113;
inline constexpr uint16_t kMsgLogNoLogin = 114;
inline constexpr uint16_t kMsgLogNoUsers = 115;
inline constexpr uint16_t kMsgStatus = 116;

// The text of a message ("" for an unknown number).
std::string_view SnppText(uint16_t number);

// The message with each "%s" replaced by the next argument.
std::string SnppFormat(uint16_t number, std::initializer_list<std::string_view> args = {});

}  // namespace snpp

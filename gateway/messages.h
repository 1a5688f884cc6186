// The numbered messages of vorpex: every log line, status text, reason and
// item label the gateway shows is one of these string resources. Operations
// give a message number as their status (0 for success); 14055 says the
// failure has been logged already.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "host/host_types.h"

namespace gateway {

// The string resource module of vorpex, as registered with the host.
inline constexpr uint16_t kGatewayModule = 1;

// The failure has been reported already; callers stop without logging.
inline constexpr uint16_t kStatusReported = 14055;

inline constexpr uint16_t kMsgTaskName = 13056;
inline constexpr uint16_t kMsgVersion = 13057;
inline constexpr uint16_t kMsgTitle = 13058;
inline constexpr uint16_t kMsgNotice = 13059;
inline constexpr uint16_t kMsgNeedsRelease3 = 13060;
inline constexpr uint16_t kMsgStarted = 13061;
inline constexpr uint16_t kMsgShutdown = 13062;
inline constexpr uint16_t kMsgServiceLoaded = 13063;
inline constexpr uint16_t kMsgServiceUnloaded = 13064;
inline constexpr uint16_t kMsgText = 13065;
inline constexpr uint16_t kMsgNoServerInfo = 13066;
inline constexpr uint16_t kMsgDailyStatistics = 13067;
inline constexpr uint16_t kMsgAlreadyRunning = 13068;
inline constexpr uint16_t kMsgTerminating = 13069;
inline constexpr uint16_t kMsgSemaphoreError = 13070;
inline constexpr uint16_t kMsgInitializing = 13071;
inline constexpr uint16_t kMsgIdle = 13072;
inline constexpr uint16_t kMsgSearching = 13073;
inline constexpr uint16_t kMsgSendingPage = 13074;
// What vorpex --check prints (gateway_check.h).
inline constexpr uint16_t kMsgCheckStart = 13075;
inline constexpr uint16_t kMsgCheckTooLong = 13076;
inline constexpr uint16_t kMsgCheckNotNumber = 13077;
inline constexpr uint16_t kMsgCheckNotChoice = 13078;
inline constexpr uint16_t kMsgCheckMissing = 13079;
inline constexpr uint16_t kMsgCheckEmpty = 13080;
inline constexpr uint16_t kMsgCheckUnknownItem = 13081;
inline constexpr uint16_t kMsgCheckDidYouMean = 13082;
inline constexpr uint16_t kMsgCheckAdministrator = 13083;
inline constexpr uint16_t kMsgCheckWouldCreate = 13084;
inline constexpr uint16_t kMsgCheckNoForm = 13085;
inline constexpr uint16_t kMsgCheckLoads = 13086;
inline constexpr uint16_t kMsgCheckFails = 13087;
inline constexpr uint16_t kMsgNamesOpenError = 13088;
inline constexpr uint16_t kMsgGatewayViewError = 13089;
inline constexpr uint16_t kMsgGatewayFormError = 13090;
inline constexpr uint16_t kMsgNoGatewayConfig = 13091;
inline constexpr uint16_t kMsgNoServiceForms = 13092;
inline constexpr uint16_t kMsgNamesCloseError = 13093;
inline constexpr uint16_t kMsgNoDirectory = 13094;
inline constexpr uint16_t kMsgPageLogOpenError = 13095;
inline constexpr uint16_t kMsgPageLogCreating = 13096;
inline constexpr uint16_t kMsgPageLogCreateError = 13097;
inline constexpr uint16_t kMsgPageLogTemplateError = 13098;
inline constexpr uint16_t kMsgMailFileOpenError = 13099;
inline constexpr uint16_t kMsgMailFileCreating = 13100;
inline constexpr uint16_t kMsgMailFileCreateError = 13101;
inline constexpr uint16_t kMsgModemFileAccessDenied = 13102;
inline constexpr uint16_t kMsgModemFileCannotMake = 13103;
inline constexpr uint16_t kMsgModemFileDiskFull = 13104;
inline constexpr uint16_t kMsgModemFileDriveLocked = 13105;
inline constexpr uint16_t kMsgModemFileNotFound = 13106;
inline constexpr uint16_t kMsgModemFileInvalidAccess = 13107;
inline constexpr uint16_t kMsgModemFileInvalidParameter = 13108;
inline constexpr uint16_t kMsgModemFileNotDosDisk = 13109;
inline constexpr uint16_t kMsgModemFileOpenFailed = 13110;
inline constexpr uint16_t kMsgModemFilePathNotFound = 13111;
inline constexpr uint16_t kMsgModemFileShareBufferExceeded = 13112;
inline constexpr uint16_t kMsgModemFileShareViolation = 13113;
inline constexpr uint16_t kMsgModemFileTooManyOpenFiles = 13114;
inline constexpr uint16_t kMsgModemFileUnknownError = 13115;
inline constexpr uint16_t kMsgModemLogOpenError = 13116;
inline constexpr uint16_t kMsgCheckGatewayDocument = 13117;
inline constexpr uint16_t kMsgCheckServiceDocument = 13118;
inline constexpr uint16_t kMsgCheckError = 13119;
inline constexpr uint16_t kMsgMessageListError = 13120;
inline constexpr uint16_t kMsgPageSent = 13121;
inline constexpr uint16_t kMsgPageNotSent = 13122;
inline constexpr uint16_t kMsgNoMemory = 13123;
inline constexpr uint16_t kMsgNumericOnly = 13124;
inline constexpr uint16_t kMsgRejectedByCompany = 13125;
inline constexpr uint16_t kMsgPortOpenError = 13126;
inline constexpr uint16_t kMsgCheckWarning = 13127;
inline constexpr uint16_t kMsgChecksumTryLater = 13128;
inline constexpr uint16_t kMsgChecksumResend = 13129;
inline constexpr uint16_t kMsgResendLogin = 13130;
inline constexpr uint16_t kMsgZeroLength = 13131;
inline constexpr uint16_t kMsgProtocolNotSupported = 13132;
inline constexpr uint16_t kMsgRetryLater = 13133;
inline constexpr uint16_t kMsgRetryGaveUp = 13134;
inline constexpr uint16_t kMsgRouterReportError = 13135;
inline constexpr uint16_t kMsgJournalWriteError = 13136;
inline constexpr uint16_t kMsgRemoveMessageError = 13137;
inline constexpr uint16_t kMsgPagingHeld = 13138;
inline constexpr uint16_t kMsgPagingResumed = 13139;
// WCTP services (doc/wctp.md).
inline constexpr uint16_t kMsgRejectedByCarrier = 13140;
inline constexpr uint16_t kMsgWctpNotDelivered = 13141;
inline constexpr uint16_t kMsgWctpUrlRefused = 13142;
inline constexpr uint16_t kMsgCaFileError = 13143;
inline constexpr uint16_t kMsgItemSenderId = 13144;
inline constexpr uint16_t kMsgCheckNote = 13145;
inline constexpr uint16_t kMsgCheckBuild = 13146;
inline constexpr uint16_t kMsgCheckBadType = 13147;
inline constexpr uint16_t kMsgCheckNotOpened = 13148;
inline constexpr uint16_t kMsgCheckNoMailFile = 13149;
inline constexpr uint16_t kMsgCheckMissingType = 13150;
inline constexpr uint16_t kMsgCheckDocument = 13151;
inline constexpr uint16_t kMsgItemAdministrator = 13152;
inline constexpr uint16_t kMsgItemComPort = 13153;
inline constexpr uint16_t kMsgItemModemFile = 13154;
inline constexpr uint16_t kMsgItemModemVolume = 13155;
inline constexpr uint16_t kMsgItemPollingPeriod = 13156;
inline constexpr uint16_t kMsgItemRetryMinutes = 13157;
inline constexpr uint16_t kMsgItemLogModemIo = 13158;
inline constexpr uint16_t kMsgItemLogFile = 13160;
inline constexpr uint16_t kMsgItemDomain = 13161;
inline constexpr uint16_t kMsgItemMailFile = 13162;
inline constexpr uint16_t kMsgItemPhoneNumber = 13163;
inline constexpr uint16_t kMsgItemBaud = 13164;
inline constexpr uint16_t kMsgItemDataBits = 13165;
inline constexpr uint16_t kMsgItemStopBits = 13166;
inline constexpr uint16_t kMsgItemParity = 13167;
inline constexpr uint16_t kMsgItemProtocol = 13168;
inline constexpr uint16_t kMsgItemContents = 13169;
inline constexpr uint16_t kMsgItemPagerType = 13170;
inline constexpr uint16_t kMsgItemMaxLength = 13171;
inline constexpr uint16_t kMsgItemMaxBlockSize = 13172;
inline constexpr uint16_t kMsgItemMaxBlocks = 13173;
inline constexpr uint16_t kMsgItemMaxPins = 13174;
inline constexpr uint16_t kMsgItemPersonSearch = 13175;
inline constexpr uint16_t kMsgItemPassword = 13176;
inline constexpr uint16_t kMsgItemTooLong = 13177;
inline constexpr uint16_t kMsgItemInvalid = 13178;
inline constexpr uint16_t kMsgItemMaxParts = 13179;
inline constexpr uint16_t kMsgNotTheResponse = 13184;
inline constexpr uint16_t kMsgLogoutViolation = 13185;
inline constexpr uint16_t kMsgForcedDisconnect = 13186;
inline constexpr uint16_t kMsgCouldNotSend = 13187;
inline constexpr uint16_t kMsgPortError = 13188;
inline constexpr uint16_t kMsgNoConnect = 13189;
inline constexpr uint16_t kMsgRecipientCountError = 13190;
inline constexpr uint16_t kMsgDataDirectoryReadOnly = 13191;
inline constexpr uint16_t kMsgJournalNotAFile = 13192;
inline constexpr uint16_t kMsgJournalUnreadable = 13193;
inline constexpr uint16_t kMsgDailySummaryError = 13194;
// The server asked the gateway to stop in the middle of a page: the call is
// hung up and the recipient is neither paged nor reported (the status of
// PageSend, never a reason given to the router).
inline constexpr uint16_t kMsgStoppedWhilePaging = 13195;
// A block buffer (PagerMaxBlock + 30) that cannot hold the PIN and access
// code with any text at all.
inline constexpr uint16_t kMsgBlockTooSmall = 13196;

// One numbered text, as the host's string tables hold them.
using MessageText = HostString;

// Every message, in number order.
std::span<const MessageText> GatewayMessages();

// The text of a message; empty when there is none.
std::string_view GatewayMessageText(uint16_t number);

// The text of a message with each "%s" filled by the next argument.
std::string GatewayFormat(uint16_t number, std::initializer_list<std::string_view> args = {});

// Registers the table with the host as module kGatewayModule.
void RegisterGatewayStrings();

}  // namespace gateway

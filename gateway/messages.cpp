#include "gateway/messages.h"

#include <algorithm>

#include "host/host.h"

namespace gateway {
namespace {

constexpr MessageText kMessages[] = {
    {kMsgTaskName, "Pager Gateway"},
    {kMsgVersion, "1.12"},
    {kMsgTitle, "          Tarsk Kivra Pager Gateway"},
    {kMsgNotice, "          Mail to pager delivery over TAP for Kivra servers"},
    {kMsgNeedsRelease3, "VORPEX: Pager Gateway requires Kivra Release 3 or higher"},
    {kMsgStarted, "VORPEX: Pager Gateway Version %s started"},
    {kMsgShutdown, "VORPEX: Pager Gateway Version %s shutdown"},
    {kMsgServiceLoaded, "VORPEX: Service %s loaded"},
    {kMsgServiceUnloaded, "VORPEX: Service %s unloaded"},
    {kMsgText, "%s"},
    {kMsgNoServerInfo, "VORPEX: Can not access server information."},
    {kMsgDailyStatistics, "VORPEX: Logging daily statistics for %s"},
    {kMsgAlreadyRunning, "VORPEX: Pager Gateway already running"},
    {kMsgTerminating, "VORPEX: Pager Gateway Terminating"},
    {kMsgSemaphoreError, "VORPEX: System semaphore error"},
    {kMsgInitializing, "Initializing"},
    {kMsgIdle, "Idle"},
    {kMsgSearching, "Searching for outbound mail to transfer"},
    {kMsgSendingPage, "Sending page to %s from %s"},
    {kMsgNamesOpenError, "VORPEX: Error opening Name and Address Book"},
    {kMsgGatewayViewError, "VORPEX: Error opening Pager Gateway View in Names.Kvd"},
    {kMsgGatewayFormError, "VORPEX: Error reading Pager Gateway Form in Names.Kvd"},
    {kMsgNoGatewayConfig, "VORPEX: Pager Gateway configuration not found for server %s in Names.Kvd."},
    {kMsgNoServiceForms, "VORPEX: No Pager Gateway Service forms defined in Names.Kvd."},
    {kMsgNamesCloseError, "VORPEX: Error closing Name and Address Book"},
    {kMsgNoDirectory, "VORPEX: DIRECTORY not set in Kivra.Ini.  Use SET CONFIG DIRECTORY=Kivra Data Directory and then LOAD VORPEX."},
    {kMsgPageLogOpenError, "VORPEX: Error opening page log file: %s"},
    {kMsgPageLogCreating, "VORPEX: Creating new log file: %s"},
    {kMsgPageLogCreateError, "VORPEX: Error creating page log file: %s"},
    {kMsgPageLogTemplateError, "VORPEX: Error opening page log template file: %s"},
    {kMsgMailFileOpenError, "VORPEX: Error opening message file: %s"},
    {kMsgMailFileCreating, "VORPEX: Creating new message file: %s"},
    {kMsgMailFileCreateError, "VORPEX: Error creating message file: %s"},
    {kMsgModemFileAccessDenied, "VORPEX: Error opening modem file, access denied: %s"},
    {kMsgModemFileCannotMake, "VORPEX: Error opening modem file, can not make: %s"},
    {kMsgModemFileDiskFull, "VORPEX: Error opening modem file, disk full: %s"},
    {kMsgModemFileDriveLocked, "VORPEX: Error opening modem file, drive locked: %s"},
    {kMsgModemFileNotFound, "VORPEX: Error opening modem file, file not found: %s"},
    {kMsgModemFileInvalidAccess, "VORPEX: Error opening modem file, invalid access: %s"},
    {kMsgModemFileInvalidParameter, "VORPEX: Error opening modem file, invalid parameter: %s"},
    {kMsgModemFileNotDosDisk, "VORPEX: Error opening modem file, not DOS disk: %s"},
    {kMsgModemFileOpenFailed, "VORPEX: Error opening modem file, open failed: %s"},
    {kMsgModemFilePathNotFound, "VORPEX: Error opening modem file, path not found: %s"},
    {kMsgModemFileShareBufferExceeded, "VORPEX: Error opening modem file, share buffer exceeded: %s"},
    {kMsgModemFileShareViolation, "VORPEX: Error opening modem file, share violation: %s"},
    {kMsgModemFileTooManyOpenFiles, "VORPEX: Error opening modem file, too many open files: %s"},
    {kMsgModemFileUnknownError, "VORPEX: Error opening modem file, unknown error: %s"},
    {kMsgModemLogOpenError, "VORPEX: Error opening modem log file, errno:%s"},
    {kMsgMessageListError, "VORPEX: Error creating message list for %s"},
    {kMsgPageSent, "VORPEX: Page successfully sent by user %s"},
    {kMsgPageNotSent, "VORPEX: Unable to send page by user %s"},
    {kMsgNoMemory, "VORPEX: Unable to allocate necessary memory for gateway"},
    {kMsgNumericOnly, "Message rejected: Trying to send alphanumeric page to numeric only page service"},
    {kMsgRejectedByCompany, "Message rejected by paging company."},
    {kMsgPortOpenError, "VORPEX: Error opening page port %s"},
    {kMsgChecksumTryLater, "VORPEX: Checksum error, please try again later"},
    {kMsgChecksumResend, "VORPEX: Checksum error, resend last block again"},
    {kMsgResendLogin, "VORPEX: Resend <ESC>PG1 packet again"},
    {kMsgZeroLength, "Invalid zero length message"},
    {kMsgProtocolNotSupported, "The protocol is not supported"},
    {kMsgRejectedByCarrier, "Message rejected by paging company: %s"},
    {kMsgWctpNotDelivered, "VORPEX: WCTP page not delivered: %s"},
    {kMsgWctpUrlRefused, "VORPEX: WCTP URL refused for %s"},
    {kMsgCaFileError, "VORPEX: Error reading CA file: %s"},
    {kMsgItemSenderId, "WCTP Sender ID"},
    {kMsgItemAdministrator, "Gateway Administrator"},
    {kMsgItemComPort, "COM Port"},
    {kMsgItemModemFile, "Modem File"},
    {kMsgItemModemVolume, "Modem Volume"},
    {kMsgItemPollingPeriod, "Polling Period"},
    {kMsgItemLogModemIo, "Log Pager Modem I/O"},
    {kMsgItemLogFile, "Pager Gateway Log File"},
    {kMsgItemDomain, "Pager Domain"},
    {kMsgItemMailFile, "Mail.Box File"},
    {kMsgItemPhoneNumber, "Phone Number"},
    {kMsgItemBaud, "Baud"},
    {kMsgItemDataBits, "Data Bits"},
    {kMsgItemStopBits, "Stop Bits"},
    {kMsgItemParity, "Parity"},
    {kMsgItemProtocol, "Protocol"},
    {kMsgItemContents, "Default Message Contents"},
    {kMsgItemPagerType, "Default pager type for this sevice"},
    {kMsgItemMaxLength, "Default Maximum Message Length"},
    {kMsgItemMaxBlockSize, "Maximum Message Block Size"},
    {kMsgItemMaxBlocks, "Maximum Message Blocks Per Phone Call"},
    {kMsgItemMaxPins, "Maximum PIN Blocks Per Phone Call"},
    {kMsgItemPersonSearch, "Search N&A Book for Pager PIN Forms"},
    {kMsgItemPassword, "Pager Service Vendor Password"},
    {kMsgItemTooLong, "%s Service: Item (%s) too long."},
    {kMsgItemInvalid, "%s Service: Item (%s) invalid."},
    {kMsgNotTheResponse, "Not the response we're looking for.  Disconnecting."},
    {kMsgLogoutViolation, "TAP violation encountered during logout."},
    {kMsgForcedDisconnect, "Forced disconnect."},
    {kMsgCouldNotSend, "Couldn't send packet."},
    {kMsgPortError, "Error opening port."},
    {kMsgNoConnect, "No connect."},
    {kMsgStoppedWhilePaging, "VORPEX: Stopping; the page by user %s is left for the next start"},
    {kMsgBlockTooSmall, "Maximum Message Block Size too small for the PIN and access code"},
};

}  // namespace

std::span<const MessageText> GatewayMessages() { return kMessages; }

std::string_view GatewayMessageText(uint16_t number) {
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), number,
                             [](const MessageText& m, uint16_t n) { return m.number < n; });
  if (it == std::end(kMessages) || it->number != number) return {};
  return it->text;
}

void RegisterGatewayStrings() { HostRegisterStrings(kGatewayModule, kMessages); }

}  // namespace gateway

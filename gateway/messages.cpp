/*
 * Holds the fixed texts the gateway shows and logs in one constant table, and turns a message
 * number into its text. A lookup does a binary search of the table, so the rows must stay in
 * rising number order. Formatting first looks the text up, then passes it with the caller's
 * arguments to the host's formatter, which writes into a temporary buffer. Registration passes the
 * same table to the host, so the host and the gateway's own lookups work from one set of texts.
 * Nothing here changes at run time.
 */
#include "gateway/messages.h"

#include <algorithm>

#include "host/host.h"

namespace gateway {
namespace {

// Rows must rise strictly by number, because GatewayMessageText finds them by binary search; a row
// out of place can make itself or others unfindable, with no error at compile time. The numbers
// have gaps (13158 is followed by 13160), so a row's position can't be worked out from its number.
// The third value is the log level, and a row without one takes the default that HostString gives.
// The number and order of the "%s" marks are a contract with the callers: kMsgCheckFails, for
// example, takes the errors first and then the warnings.
constexpr MessageText kMessages[] = {
    {kMsgTaskName, "Pager Gateway"},
    {kMsgVersion, "1.12"},
    {kMsgTitle, "          Tarsk Kivra Pager Gateway"},
    {kMsgNotice, "          Mail to pager delivery over TAP for Kivra servers"},
    {kMsgNeedsRelease3, "VORPEX: Pager Gateway requires Kivra Release 3 or higher", kHostLogError},
    {kMsgStarted, "VORPEX: Pager Gateway Version %s started", kHostLogNotice},
    {kMsgShutdown, "VORPEX: Pager Gateway Version %s shutdown", kHostLogNotice},
    {kMsgServiceLoaded, "VORPEX: Service %s loaded"},
    {kMsgServiceUnloaded, "VORPEX: Service %s unloaded"},
    {kMsgText, "%s"},
    {kMsgNoServerInfo, "VORPEX: Can not access server information.", kHostLogError},
    {kMsgDailyStatistics, "VORPEX: Logging daily statistics for %s"},
    {kMsgAlreadyRunning, "VORPEX: Pager Gateway already running", kHostLogWarning},
    {kMsgTerminating, "VORPEX: Pager Gateway Terminating"},
    {kMsgSemaphoreError, "VORPEX: System semaphore error", kHostLogError},
    {kMsgInitializing, "Initializing"},
    {kMsgIdle, "Idle"},
    {kMsgSearching, "Searching for outbound mail to transfer"},
    {kMsgSendingPage, "Sending page to %s from %s"},
    {kMsgCheckStart, "Checking the Pager Gateway configuration of server %s"},
    {kMsgCheckTooLong, "\"%s\" is longer than %s characters"},
    {kMsgCheckNotNumber, "\"%s\" is not a number from 1 to 32767, or -1"},
    {kMsgCheckNotChoice, "\"%s\" is not one of %s"},
    {kMsgCheckMissing, "missing; it must be present"},
    {kMsgCheckEmpty, "empty; it is required"},
    {kMsgCheckUnknownItem, "not an item of the form \"%s\""},
    {kMsgCheckDidYouMean, "%s; did you mean %s?"},
    {kMsgCheckAdministrator, "\"%s\": %s; notices to the administrator would not be delivered"},
    {kMsgCheckWouldCreate, "%s does not exist; the gateway would create it"},
    {kMsgCheckNoForm, "the address book has no form \"%s\" (kivra design refresh NAMES)"},
    {kMsgCheckLoads, "The configuration would load: %s warning(s)."},
    {kMsgCheckFails, "The configuration would not load: %s error(s), %s warning(s)."},
    {kMsgNamesOpenError, "VORPEX: Error opening Name and Address Book", kHostLogError},
    {kMsgGatewayViewError, "VORPEX: Error opening Pager Gateway View in Names.Kvd", kHostLogError},
    {kMsgGatewayFormError, "VORPEX: Error reading Pager Gateway Form in Names.Kvd", kHostLogError},
    {kMsgNoGatewayConfig, "VORPEX: Pager Gateway configuration not found for server %s in Names.Kvd.", kHostLogError},
    {kMsgNoServiceForms, "VORPEX: No Pager Gateway Service forms defined in Names.Kvd.", kHostLogError},
    {kMsgNamesCloseError, "VORPEX: Error closing Name and Address Book", kHostLogError},
    {kMsgNoDirectory, "VORPEX: DIRECTORY not set in Kivra.Ini.  Use SET CONFIG DIRECTORY=Kivra Data Directory and then LOAD VORPEX."},
    {kMsgPageLogOpenError, "VORPEX: Error opening page log file: %s", kHostLogError},
    {kMsgPageLogCreating, "VORPEX: Creating new log file: %s"},
    {kMsgPageLogCreateError, "VORPEX: Error creating page log file: %s", kHostLogError},
    {kMsgPageLogTemplateError, "VORPEX: Error opening page log template file: %s", kHostLogError},
    {kMsgMailFileOpenError, "VORPEX: Error opening message file: %s", kHostLogError},
    {kMsgMailFileCreating, "VORPEX: Creating new message file: %s"},
    {kMsgMailFileCreateError, "VORPEX: Error creating message file: %s", kHostLogError},
    {kMsgModemFileAccessDenied, "VORPEX: Error opening modem file, access denied: %s", kHostLogError},
    {kMsgModemFileCannotMake, "VORPEX: Error opening modem file, can not make: %s", kHostLogError},
    {kMsgModemFileDiskFull, "VORPEX: Error opening modem file, disk full: %s", kHostLogError},
    {kMsgModemFileDriveLocked, "VORPEX: Error opening modem file, drive locked: %s", kHostLogError},
    {kMsgModemFileNotFound, "VORPEX: Error opening modem file, file not found: %s", kHostLogError},
    {kMsgModemFileInvalidAccess, "VORPEX: Error opening modem file, invalid access: %s", kHostLogError},
    {kMsgModemFileInvalidParameter, "VORPEX: Error opening modem file, invalid parameter: %s", kHostLogError},
    {kMsgModemFileNotDosDisk, "VORPEX: Error opening modem file, not DOS disk: %s", kHostLogError},
    {kMsgModemFileOpenFailed, "VORPEX: Error opening modem file, open failed: %s", kHostLogError},
    {kMsgModemFilePathNotFound, "VORPEX: Error opening modem file, path not found: %s", kHostLogError},
    {kMsgModemFileShareBufferExceeded, "VORPEX: Error opening modem file, share buffer exceeded: %s", kHostLogError},
    {kMsgModemFileShareViolation, "VORPEX: Error opening modem file, share violation: %s", kHostLogError},
    {kMsgModemFileTooManyOpenFiles, "VORPEX: Error opening modem file, too many open files: %s", kHostLogError},
    {kMsgModemFileUnknownError, "VORPEX: Error opening modem file, unknown error: %s", kHostLogError},
    {kMsgModemLogOpenError, "VORPEX: Error opening modem log file, errno:%s", kHostLogWarning},
    {kMsgCheckGatewayDocument, "gateway document %s"},
    {kMsgCheckServiceDocument, "service document %s (%s)"},
    {kMsgCheckError, "error: %s"},
    {kMsgMessageListError, "VORPEX: Error creating message list for %s", kHostLogError},
    {kMsgPageSent, "VORPEX: Page successfully sent by user %s"},
    {kMsgPageNotSent, "VORPEX: Unable to send page by user %s", kHostLogWarning},
    {kMsgNoMemory, "VORPEX: Unable to allocate necessary memory for gateway", kHostLogError},
    {kMsgNumericOnly, "Message rejected: Trying to send alphanumeric page to numeric only page service"},
    {kMsgRejectedByCompany, "Message rejected by paging company."},
    {kMsgPortOpenError, "VORPEX: Error opening page port %s", kHostLogError},
    {kMsgCheckWarning, "warning: %s"},
    {kMsgChecksumTryLater, "VORPEX: Checksum error, please try again later", kHostLogWarning},
    {kMsgChecksumResend, "VORPEX: Checksum error, resend last block again", kHostLogWarning},
    {kMsgResendLogin, "VORPEX: Resend <ESC>PG1 packet again"},
    {kMsgZeroLength, "Invalid zero length message"},
    {kMsgProtocolNotSupported, "The protocol is not supported"},
    {kMsgRejectedByCarrier, "Message rejected by paging company: %s"},
    {kMsgWctpNotDelivered, "VORPEX: WCTP page not delivered: %s", kHostLogWarning},
    {kMsgWctpUrlRefused, "VORPEX: WCTP URL refused for %s", kHostLogError},
    {kMsgCaFileError, "VORPEX: Error reading CA file: %s", kHostLogError},
    {kMsgItemSenderId, "WCTP Sender ID"},
    {kMsgCheckNote, "note: %s"},
    {kMsgCheckBuild, "Kivra build %s"},
    {kMsgCheckBadType, "\"%s\" is neither PagerV1M nor PagerV1S"},
    {kMsgCheckNotOpened, "document %s cannot be opened: %s"},
    {kMsgCheckNoMailFile, "\"%s\": the mail file %s does not exist"},
    {kMsgCheckMissingType, "no item Type; the document is neither a gateway nor a service document"},
    {kMsgCheckDocument, "document %s"},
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
    {kMsgItemTooLong, "%s Service: Item (%s) too long.", kHostLogError},
    {kMsgItemInvalid, "%s Service: Item (%s) invalid.", kHostLogError},
    {kMsgNotTheResponse, "Not the response we're looking for.  Disconnecting."},
    {kMsgLogoutViolation, "TAP violation encountered during logout."},
    {kMsgForcedDisconnect, "Forced disconnect."},
    {kMsgCouldNotSend, "Couldn't send packet."},
    {kMsgPortError, "Error opening port.", kHostLogError},
    {kMsgNoConnect, "No connect."},
    {kMsgStoppedWhilePaging, "VORPEX: Stopping; the page by user %s is left for the next start"},
    {kMsgBlockTooSmall, "Maximum Message Block Size too small for the PIN and access code"},
};

}  // namespace

// Gives a view of the table itself, not a copy. The table has static storage, so the view stays
// valid for the whole run.
std::span<const MessageText> GatewayMessages() { return kMessages; }

// Takes time logarithmic in the number of rows and copies no text. The result is empty for any
// number without a row, which includes the status values 0 and kStatusReported (14055), so a
// caller can pass a status without checking it first.
std::string_view GatewayMessageText(uint16_t number) {
  // Finds the first row whose number is not below the one asked for. The lambda takes the row
  // first and the bare number second, because lower_bound calls its comparison as (element,
  // value); this spares building a dummy row to search with.
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), number,
                             [](const MessageText& m, uint16_t n) { return m.number < n; });
  // The search also stops somewhere when the number has no row, so the hit must be confirmed. The
  // end test comes first because the end iterator must not be dereferenced. For example, 14055 is
  // above the last row and gives the end, while 13159 stops at the row for 13160 and fails the
  // comparison; both return an empty text.
  if (it == std::end(kMessages) || it->number != number) return {};
  return it->text;
}

// Looks the text up by number, lets the host fill in the arguments and returns the result as an
// owned string. The arguments are views, so the strings behind them must live until the call
// returns. They are matched to the "%s" marks by position, so their order must follow the text in
// the table.
std::string GatewayFormat(uint16_t number, std::initializer_list<std::string_view> args) {
  // The buffer is sized before the result's length is known: the length of the raw text plus 512
  // characters for what the arguments add. kMsgStarted has 40 characters, so its buffer gets 552.
  // An unknown number has an empty text and still gets 512.
  std::string out(GatewayMessageText(number).size() + 512, '\0');
  // The buffer size goes along as the limit for the write. The cast to 16 bits loses nothing as
  // long as a table text is no longer than 65023 characters, far above any row here. The span only
  // points into the caller's initializer list, which lives until the end of the calling
  // expression.
  uint16_t length = HostFormatText(out.data(), static_cast<uint16_t>(out.size()),
                                   GatewayMessageText(number),
                                   std::span<const std::string_view>(args.begin(), args.size()));
  // Cuts off the unused zero fill; otherwise the string would keep its full buffer size and end in
  // null characters. With "1.12" as the argument, kMsgStarted shrinks from 552 to 42 characters:
  // 40, less the 2 of "%s", plus 4.
  out.resize(length);
  return out;
}

// The host gets the table under the module number kGatewayModule. Because the table is static, it
// outlives any use the host makes of it.
void RegisterGatewayStrings() { HostRegisterStrings(kGatewayModule, kMessages); }

}  // namespace gateway

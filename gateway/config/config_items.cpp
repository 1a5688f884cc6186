/*
 * Turns the items of an open document into fields of the gateway or service record, one table row
 * at a time. ConfigReadItems tests presence and calls the row's handler, which fetches the item
 * from the host, checks it and stores it by visiting the row's destination with Store. A refusal
 * goes through ConfigItemError to the report and, outside a check, to the log. The text reads
 * share the context's one buffer, so a view of it lasts only until the next read. The domain is
 * the first service row, so that messages about later rows can name the service.
 */
#include "gateway/config/config_items.h"

#include <array>
#include <optional>

#include "gateway/messages.h"
#include "gateway/task_log.h"
#include "host/host.h"
#include "os/path.h"

namespace gateway {
namespace {

using G = PagerGatewayConfig;
using S = ServiceSettings;

// The choice lists are searched without regard to case, and their order is the order in which a
// refused item's message names the allowed words.
constexpr ConfigChoice kYesNo[] = {{"NO", 0}, {"YES", 1}};
constexpr ConfigChoice kParity[] = {{"NONE", 0}, {"ODD", 1}, {"EVEN", 2}};
constexpr ConfigChoice kVolume[] = {{"OFF", 0}, {"LOW", 1}, {"MEDIUM", 2}, {"HIGH", 3}};
constexpr ConfigChoice kProtocol[] = {
    {"TAP", kProtocolTap}, {"TAP-BRAVIK", kProtocolTapBravik}, {"WCTP", kProtocolWctp}};
// Named once because the protocol row and the look-ahead in IsWctpDocument must read the same
// item.
constexpr std::string_view kProtocolItem = "PagerProtocol";

// The number rows' limit is the width of their destination and not used.
constexpr uint16_t kNumberWidth = 2;

// The polling period has a handler of its own because ConfigItemNumber would take -1 and store it
// as 65535.
const ConfigItem kGatewayTable[] = {
    {kMsgItemAdministrator, "PagerAdmin", 1, kGatewayAdministratorMax, {}, ConfigItemText,
     &G::administrator},
    {kMsgItemComPort, "PagerPort", 1, kPortMax, {}, ConfigItemText, &G::port},
    {kMsgItemModemFile, "PagerModem", 1, kModemFileMax, {}, ConfigItemText, &G::modemFile},
    {kMsgItemModemVolume, "PagerVolume", 1, 2, kVolume, ConfigItemChoice, &G::modemVolume},
    {kMsgItemPollingPeriod, "PagerPoll", 1, kNumberWidth, {}, ConfigItemPeriod,
     &G::pollInterval},
    {kMsgItemLogModemIo, "PagerMDMDebug", 1, 2, kYesNo, ConfigItemChoice, &G::modemTrace},
    {kMsgItemLogFile, "PagerLogFile", 1, kLogFileMax, {}, ConfigItemText, &G::logFile},
    {kMsgItemRetryMinutes, "PagerRetryMinutes", 0, kRetryMinutesMax, {}, ConfigItemCount,
     &G::retryMinutes},
};

// Outside a check the walk stops at the first bad row, so the order here decides which of several
// faults in a document is the one logged.
const ConfigItem kServiceTable[] = {
    {kMsgItemDomain, "PagerDomain", 1, kDomainMax, {}, ConfigItemText, &S::domain},
    {kMsgItemMailFile, "PagerMailFile", 1, kMailFileMax, {}, ConfigItemText, &S::mailFile},
    {kMsgItemPhoneNumber, "PagerPhone", 1, kPhoneMax, {}, ConfigItemText, &S::phone},
    {kMsgItemBaud, "PagerBaudVal", kItemModemLine, kNumberWidth, {}, ConfigItemNumber, &S::baud},
    {kMsgItemDataBits, "PagerBitsVal", kItemModemLine, kNumberWidth, {}, ConfigItemNumber,
     &S::dataBits},
    {kMsgItemStopBits, "PagerStopBitsVal", kItemModemLine, kNumberWidth, {}, ConfigItemNumber,
     &S::stopBits},
    {kMsgItemParity, "PagerParity", kItemModemLine, 1, kParity, ConfigItemChoice, &S::parity},
    {kMsgItemProtocol, kProtocolItem, 1, 2, kProtocol, ConfigItemChoice, &S::protocol},
    {kMsgItemPagerType, "PagerTypeVal", 1, kNumberWidth, {}, ConfigItemNumber, &S::pagerType},
    {kMsgItemContents, "PagerContentVal", 1, kNumberWidth, {}, ConfigItemNumber,
     &S::messageContents},
    {kMsgItemMaxLength, "PagerMessageLength", 1, kNumberWidth, {}, ConfigItemNumber,
     &S::maxMessageLength},
    {kMsgItemMaxBlockSize, "PagerMaxBlock", 1, kNumberWidth, {}, ConfigItemNumber,
     &S::maxBlockSize},
    {kMsgItemMaxBlocks, "PagerBlocksPerCall", 1, kNumberWidth, {}, ConfigItemNumber,
     &S::maxBlocksPerCall},
    {kMsgItemMaxPins, "PagerMaxPINPerCall", 1, kNumberWidth, {}, ConfigItemNumber,
     &S::maxPinsPerCall},
    {kMsgItemPersonSearch, "PagerPersonOK", 1, 2, kYesNo, ConfigItemChoice,
     &S::searchPersonView},
    {kMsgItemPassword, "PagerTAPPassword", 0, kPasswordMax, {}, ConfigItemText, &S::password},
    {kMsgItemSenderId, "PagerSenderID", 0, kSenderIdMax, {}, ConfigItemText, &S::senderId},
    {kMsgItemMaxParts, "PagerMaxParts", 0, kMaxPartsMax, {}, ConfigItemCount, &S::maxParts},
};

// Stores a text, a number or a choice value into the row's field. A number
// goes in as its low bits (so -1 becomes 65535 in a 16-bit field).
struct Store {
  ConfigReadContext& context;
  // A handler fills either text or number; the type of the destination alone picks which one is
  // stored. A row that pairs a number handler with a string field would therefore store an empty
  // string.
  std::string_view text;
  uint32_t number;

  // The record pointer is not tested, so a table with gateway fields needs context.gateway set,
  // and one with service fields needs context.service.
  void operator()(std::string G::*field) const { context.gateway->*field = std::string(text); }
  void operator()(uint16_t G::*field) const {
    context.gateway->*field = static_cast<uint16_t>(number);
  }
  void operator()(uint32_t G::*field) const {
    context.gateway->*field = static_cast<uint16_t>(number);
  }
  void operator()(std::string S::*field) const { context.service->*field = std::string(text); }
  void operator()(uint16_t S::*field) const {
    context.service->*field = static_cast<uint16_t>(number);
  }
  // Keeps the low 8 bits, so a one-byte field needs choice values up to 255: 300 would be stored
  // as 44.
  void operator()(uint8_t S::*field) const {
    context.service->*field = static_cast<uint8_t>(number);
  }
};

// The result points into context.itemBuffer and is overwritten by the next read into it; Store
// makes a copy for the record.
std::string_view ReadItemText(const ConfigItem& row, ConfigReadContext& context) {
  uint16_t length =
      HostGetItemText(context.document, row.itemName, context.itemBuffer, kItemReadSize);
  return std::string_view(context.itemBuffer, length);
}

// Whether the document being read is a WCTP service. The protocol row comes
// after the line rows in the table, so its item is looked at ahead; the
// row itself checks it when its turn comes.
bool IsWctpDocument(ConfigReadContext& context) {
  if (context.service == nullptr) return false;
  // Overwrites the shared buffer, which the walk allows for by calling this before the row's own
  // handler reads into it.
  uint16_t length =
      HostGetItemText(context.document, kProtocolItem, context.itemBuffer, kItemReadSize);
  return os::EqualsIgnoreCase(std::string_view(context.itemBuffer, length), "WCTP");
}

}  // namespace

std::span<const ConfigItem> ConfigGatewayTable() { return kGatewayTable; }
std::span<const ConfigItem> ConfigServiceTable() { return kServiceTable; }

// Rows that are absent or empty leave their fields untouched, so the caller hands in records that
// are already cleared.
uint16_t ConfigReadItems(std::span<const ConfigItem> table, ConfigReadContext& context) {
  const bool collect = context.report != nullptr && context.report->collect;
  uint16_t result = 0;
  std::optional<bool> wctp;  // looked up at the first modem line row
  for (const ConfigItem& row : table) {
    // Tested before presence, so that a WCTP document without a baud or parity item is not refused
    // for missing one.
    if (row.required == kItemModemLine) {
      if (!wctp) wctp = IsWctpDocument(context);
      if (*wctp) continue;
    }
    if (HostItemIsPresent(context.document, row.itemName) != kHostOk) {
      if (row.required == kItemOptional) continue;  // the field stays cleared
      // A missing item is told only to the report; unlike a refused one it makes no log line here.
      if (context.report != nullptr) {
        context.report->Add(ConfigSeverity::kError,
                            std::string(row.itemName) + ": " + GatewayFormat(kMsgCheckMissing));
      }
      if (!collect) return kMsgGatewayFormError;
      result = kMsgGatewayFormError;
      continue;
    }
    // A handler that gives 0 has already told the report or the log through ConfigItemError, so
    // only the status is left to record.
    if (row.handler(row, context) == 0) {
      if (!collect) return kMsgGatewayFormError;
      result = kMsgGatewayFormError;
    } else if (collect && row.required != kItemOptional && row.handler == ConfigItemText &&
               ReadItemText(row, context).empty()) {
      // ConfigItemText gives 1 for an empty item just as for a stored one, so the emptiness shows
      // only by reading the item a second time.
      context.report->Add(ConfigSeverity::kWarning,
                          std::string(row.itemName) + ": " + GatewayFormat(kMsgCheckEmpty));
    }
  }
  return result;
}

std::string ConfigItemProblem(const ConfigItem& row, uint16_t message,
                              const ConfigReadContext& context) {
  // The item is read anew into a local buffer, which leaves the handler's view of the shared one
  // intact. A very long value is quoted only in part.
  std::array<char, kItemBufferSize> value{};
  uint16_t length = HostGetItemText(context.document, row.itemName, value.data(), kItemReadSize);
  const std::string_view found(value.data(), length);
  std::string why;
  // Text rows are refused only for length, so a row that gets past this test and has no choices is
  // one of the number kinds.
  if (message == kMsgItemTooLong) {
    why = GatewayFormat(kMsgCheckTooLong, {found, std::to_string(row.limit)});
  } else if (!row.choices.empty()) {
    std::string words;
    // For the parity row this builds "NONE, ODD, EVEN": the comma is put before a word, and left
    // out while the list is still empty.
    for (const ConfigChoice& choice : row.choices) {
      words += (words.empty() ? "" : ", ") + std::string(choice.word);
    }
    why = GatewayFormat(kMsgCheckNotChoice, {found, words});
  } else {
    why = GatewayFormat(kMsgCheckNotNumber, {found});
  }
  return std::string(row.itemName) + ": " + why;
}

int ConfigItemText(const ConfigItem& row, ConfigReadContext& context) {
  std::string_view text = ReadItemText(row, context);
  if (text.empty()) return 1;
  // Works only while the row's limit is below what one read can bring. An item of 400 characters
  // arrives cut, but what arrives is still over the limit and is refused.
  if (text.size() > row.limit) {
    ConfigItemError(row, kMsgItemTooLong, context);
    return 0;
  }
  std::visit(Store{context, text, 0}, row.destination);
  return 1;
}

int ConfigItemNumber(const ConfigItem& row, ConfigReadContext& context) {
  int32_t value = HostGetItemNumber(context.document, row.itemName, 0);
  // 38400 would fit 16 bits and is refused all the same, since the ceiling is 32767. -1 is let
  // through; as uint32_t it is 0xFFFFFFFF, which Store cuts to 65535.
  if (value != -1 && (value < 1 || value > 32767)) {
    ConfigItemError(row, kMsgItemInvalid, context);
    return 0;
  }
  std::visit(Store{context, {}, static_cast<uint32_t>(value)}, row.destination);
  return 1;
}

int ConfigItemPeriod(const ConfigItem& row, ConfigReadContext& context) {
  int32_t value = HostGetItemNumber(context.document, row.itemName, 0);
  if (value < 1 || value > 32767) {
    ConfigItemError(row, kMsgItemInvalid, context);
    return 0;
  }
  std::visit(Store{context, {}, static_cast<uint32_t>(value)}, row.destination);
  return 1;
}

int ConfigItemCount(const ConfigItem& row, ConfigReadContext& context) {
  int32_t value = HostGetItemNumber(context.document, row.itemName, 0);
  // Here row.limit is the largest value and not a width: with the parts limit of 99, 99 passes and
  // 100 is refused.
  if (value < 0 || value > row.limit) {
    ConfigItemError(row, kMsgItemInvalid, context);
    return 0;
  }
  std::visit(Store{context, {}, static_cast<uint32_t>(value)}, row.destination);
  return 1;
}

int ConfigItemChoice(const ConfigItem& row, ConfigReadContext& context) {
  std::string_view text = ReadItemText(row, context);
  if (!text.empty()) {
    for (const ConfigChoice& choice : row.choices) {
      // The whole text must match, so "TAP " with a trailing blank equals no word and falls
      // through to the refusal.
      if (os::EqualsIgnoreCase(choice.word, text)) {
        std::visit(Store{context, {}, choice.value}, row.destination);
        return 1;
      }
    }
  }
  ConfigItemError(row, kMsgItemInvalid, context);
  return 0;
}

int ConfigItemError(const ConfigItem& row, uint16_t message, const ConfigReadContext& context) {
  if (context.report != nullptr) {
    context.report->Add(ConfigSeverity::kError, ConfigItemProblem(row, message, context));
    // A check ends before the log line is built. A report that does not collect gets its entry and
    // the log line is written too.
    if (context.report->collect) return 0;
  }
  std::array<char, 80> label{};
  std::array<char, 80> format{};
  uint16_t labelLength = HostLoadString(kGatewayModule, row.label, label.data(), label.size());
  uint16_t formatLength = HostLoadString(kGatewayModule, message, format.data(), format.size());
  std::string_view domain;
  // While the domain row itself is being refused the domain is still empty, and the line starts
  // with a blank: " Service: Item (Pager Domain) too long."
  if (context.service != nullptr) domain = context.service->domain;
  // The order counts: the domain fills the first place of the format and the label the second, as
  // in "skytel.pager Service: Item (Baud) invalid."
  const std::string_view args[] = {domain, std::string_view(label.data(), labelLength)};
  std::array<char, 256> line{};
  uint16_t length =
      HostFormatText(line.data(), line.size(), std::string_view(format.data(), formatLength), args);
  TaskLogMessage(kMsgText, 0, std::string_view(line.data(), length));
  return 0;
}

}  // namespace gateway

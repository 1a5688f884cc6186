// The item tables of the gateway and service documents and the walk that
// reads and checks a document against one. Every row names an item of the
// document, its kind (text, number or a word of a list), its limit, whether
// it must be present, and the field that receives its value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "gateway/config/config_report.h"
#include "gateway/pager_config.h"
#include "host/host_types.h"

namespace gateway {

// One word of a choice list and the value it stands for.
struct ConfigChoice {
  std::string_view word;
  uint16_t value;
};

// The field a row fills, in the gateway record or in the service being read.
using ConfigDestination =
    std::variant<std::string PagerGatewayConfig::*, uint16_t PagerGatewayConfig::*,
                 uint32_t PagerGatewayConfig::*, std::string ServiceSettings::*,
                 uint16_t ServiceSettings::*, uint8_t ServiceSettings::*>;

// Size of the buffer items are read into, and the size handed to the host
// (so at most 158 characters of an item are ever looked at).
inline constexpr size_t kItemBufferSize = 160;
inline constexpr uint16_t kItemReadSize = 159;

// What a walk works on: the open document, the records that receive the
// values, the buffer items are read into, and where problems are told
// (none: only the log lines of the running gateway).
struct ConfigReadContext {
  HostHandle document = 0;
  PagerGatewayConfig* gateway = nullptr;
  ServiceSettings* service = nullptr;  // its domain names it in messages
  char* itemBuffer = nullptr;       // kItemBufferSize bytes
  ConfigReport* report = nullptr;
};

struct ConfigItem;

// An item handler: 1 when the item was accepted and stored, 0 when it was
// refused (the refusal has been logged).
using ConfigItemHandler = int (*)(const ConfigItem& row, ConfigReadContext& context);

// Values of ConfigItem::required.
inline constexpr uint16_t kItemOptional = 0;  // may be absent: the field stays cleared
inline constexpr uint16_t kItemRequired = 1;
// Required of a service on a modem; not read at all for a WCTP service
// (its "PagerProtocol" is WCTP), which has no serial line.
inline constexpr uint16_t kItemModemLine = 2;

struct ConfigItem {
  uint16_t label;                        // message number of the label
  std::string_view itemName;
  uint16_t required;                     // kItemOptional, kItemRequired, kItemModemLine
  uint16_t limit;  // text: longest; choice: 1 or 2 bytes; count: largest
  std::span<const ConfigChoice> choices; // choice items only
  ConfigItemHandler handler;
  ConfigDestination destination;
};

// The rows of the gateway document and of a service document, in the order
// they are read.
std::span<const ConfigItem> ConfigGatewayTable();
std::span<const ConfigItem> ConfigServiceTable();

// The largest "PagerRetryMinutes" and "PagerMaxParts".
inline constexpr uint16_t kRetryMinutesMax = 32767;
inline constexpr uint16_t kMaxPartsMax = 99;

// Reads every row of table from context.document. Gives 0 when every row was
// accepted (an absent optional row is passed over, and so are the modem line
// rows of a WCTP service), else kMsgGatewayFormError; the rows before the
// bad one keep their values. The report (when there is one) gets the item
// and the reason: a refused item as ConfigItemProblem says, a missing one as
// "ITEM: missing; ...". A check (report->collect) reads every row however
// many are bad, and warns of a required text item that is present but empty.
[[nodiscard]] uint16_t ConfigReadItems(std::span<const ConfigItem> table,
                                       ConfigReadContext& context);

// Why a row's item was refused with message (kMsgItemTooLong or
// kMsgItemInvalid), with the value found and the values allowed:
// "PagerPort: "COM123" is longer than 5 characters".
std::string ConfigItemProblem(const ConfigItem& row, uint16_t message,
                              const ConfigReadContext& context);

// The handlers. Text: empty is accepted and stores nothing; longer than the
// row's limit is refused with kMsgItemTooLong (never cut). Number: 1 to 32767
// and -1 (stored as 65535) are accepted, anything else is refused with
// kMsgItemInvalid. Choice: a word of the list, ignoring case, stores its value;
// anything else, the empty text too, is refused with kMsgItemInvalid.
// Period (the polling period): 1 to 32767; -1 and anything else is refused
// with kMsgItemInvalid. Count (the settings added to the tables later, for
// which 0 means "not used"): 0 to the row's limit, else kMsgItemInvalid.
int ConfigItemText(const ConfigItem& row, ConfigReadContext& context);
int ConfigItemNumber(const ConfigItem& row, ConfigReadContext& context);
int ConfigItemPeriod(const ConfigItem& row, ConfigReadContext& context);
int ConfigItemCount(const ConfigItem& row, ConfigReadContext& context);
int ConfigItemChoice(const ConfigItem& row, ConfigReadContext& context);

// Logs message (kMsgItemTooLong or kMsgItemInvalid) for row, with the domain of
// the service being read (empty while the gateway document is read) and the
// row's label, as one line of message kMsgText, and tells the report (a
// check only tells it). Gives 0.
int ConfigItemError(const ConfigItem& row, uint16_t message, const ConfigReadContext& context);

}  // namespace gateway

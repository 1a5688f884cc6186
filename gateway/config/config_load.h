// Loading the gateway's configuration from the Name and Address Book: this
// server's gateway document in the view "Pager Gateway" and the service
// documents that stand below it, each checked against its item table.
// Loading happens once, at start; nothing is reloaded while the gateway
// runs.
#pragma once

#include <cstdint>
#include <memory>

#include "gateway/config/config_items.h"
#include "gateway/config/config_report.h"
#include "gateway/log/page_log.h"
#include "gateway/pager_config.h"
#include "gateway/transport/modem.h"
#include "host/host_owner.h"
#include "host/host_types.h"

namespace gateway {

inline constexpr char kNamesDatabase[] = "NAMES";
inline constexpr char kGatewayView[] = "Pager Gateway";
inline constexpr char kGatewayType[] = "PagerV1M";
inline constexpr char kServiceType[] = "PagerV1S";
inline constexpr char kMailTemplate[] = "mailbox.kvt";
// The forms of the two kinds of document, for a document without "Form".
inline constexpr char kGatewayForm[] = "Pager Gateway Settings";
inline constexpr char kServiceForm[] = "Pager Svc Settings";
// kivra.ini variables of WCTP services (doc/wctp.md); PagerCAFile is
// kCaFileVariable (pager_config.h).
inline constexpr char kPlainHttpVariable[] = "PagerAllowPlainHTTP";

// Ten seconds after loading, in hundredths: a service's first due time.
inline constexpr int64_t kFirstPollDelay = 1000;

// The working state of one load. What it holds is released when it goes,
// in the reverse order of taking (the order of the members).
struct ConfigLoadState {
  PagerGatewayConfig* config = nullptr;
  ModemDriver* modem = nullptr;  // tests each service's port
  PageLog* pageLog = nullptr;    // opened when the gateway document is read
  HostDatabase database;
  HostView view;
  HostMemory entries;     // the entry buffer of the last read
  HostDocument document;  // the document of that entry
  HostViewPosition position{};
  uint16_t mode = 0;           // navigation mode of the next read
  std::unique_ptr<char[]> itemBuffer;  // kItemBufferSize bytes
  ServiceSettings reading;             // the service document being read
  ConfigReport* report = nullptr;      // where problems are told; may be none
  DocumentId documentId = 0;           // the document being read
  uint32_t serviceDocuments = 0;       // service documents met
  uint16_t failed = 0;                 // a check: the status of a failed document
};

// Loads *config, testing each service's port with the modem driver, and opens
// the page log it names into *pageLog. Gives 0; kStatusReported when the
// failure has been logged already; else the number of the message that says
// what failed (kMsgNamesOpenError, kMsgGatewayViewError, kMsgGatewayFormError,
// kMsgNoServiceForms, kMsgNamesCloseError, kMsgNoMemory, or the status of the
// modem file, the serial port test or the page log). A WCTP service gets no
// port test; its URL and CA file are checked instead (kMsgWctpUrlRefused or
// kMsgCaFileError logged, kStatusReported given). Services appended before a
// failure stay in the list, to be unloaded at shutdown.
//
// With a report, report->failure says what failed in words, for the extra
// text of the line that logs the status: the item and the reason for
// kMsgGatewayFormError, the port, its device and the system's error for
// kMsgPortError. A check (report->collect) instead goes on through every
// document, gathers every problem in report->problems and changes nothing:
// it logs nothing, mails no notice, creates no mail file or page log, writes
// no modem trace, and tests the ports only when report->testPorts is set.
// Every item is checked through the same tables; besides what stops a
// start it warns of required items that are empty, items that are not
// items of the document's form, and an administrator to whom notices
// cannot be delivered. Its status is nonzero when the start would fail.
[[nodiscard]] uint16_t ConfigLoad(PagerGatewayConfig* config, ModemDriver* modem, PageLog* pageLog,
                                  ConfigReport* report = nullptr);

// The inner steps, in calling order.
[[nodiscard]] uint16_t ConfigInit(ConfigLoadState& state);
[[nodiscard]] uint16_t ConfigOpenView(ConfigLoadState& state);
[[nodiscard]] uint16_t ConfigReadView(ConfigLoadState& state);
// True when the open document's "PagerServer" is this server's common name.
[[nodiscard]] bool ConfigIsOwnServer(ConfigLoadState& state);
[[nodiscard]] uint16_t ConfigReadDocument(ConfigLoadState& state);
[[nodiscard]] uint16_t ServiceAdd(ConfigLoadState& state);
// Releases the handles the state holds, in the reverse order of taking;
// kMsgNamesCloseError when closing the document, the view or the database
// failed, else 0.
[[nodiscard]] uint16_t ConfigClose(ConfigLoadState& state);

}  // namespace gateway

// The page log: a Kivra database of the gateway's own ("PagerLogFile" of
// the gateway document) that records every page the paging company
// accepted ("Pager Message Log"), a daily summary per service ("Pager
// Summary Log") and, while the modem I/O trace is on, the traffic of each
// call ("Pager Modem Log"). It is opened, or created from the template
// "PageLog.Kvt", when the configuration is loaded and stays open until the
// task stops. Opening, closing and each daily summary mail a notice to the
// gateway administrator.
//
// The state of the page log is a PageLog, one per run, which the task body
// makes and hands to every operation. Single-threaded.
#pragma once

#include <cstdint>
#include <string_view>

#include "gateway/page_message.h"
#include "gateway/pager_config.h"
#include "gateway/transport/modem_trace.h"
#include "host/host_owner.h"
#include "host/host_types.h"

namespace gateway {

// The template the page log is created from, and the new log's title.
inline constexpr std::string_view kPageLogTemplate = "PageLog.Kvt";
inline constexpr std::string_view kPageLogTitle = "Pager Log";

// Forms of the page log's documents.
inline constexpr std::string_view kFormMessageLog = "Pager Message Log";
inline constexpr std::string_view kFormSummaryLog = "Pager Summary Log";
inline constexpr std::string_view kFormModemLog = "Pager Modem Log";

// The longest "PageModemText" item. A longer trace keeps its beginning and
// its end and says in between how much was left out.
inline constexpr size_t kModemTextMax = 32767;

// The open page log and the one document being written.
struct PageLog {
  HostDatabase database;  // not held while the log is not open
  HostDocument document;  // held while a document is being written
};

// Mails "Gateway started" to the administrator (when not empty), then opens the
// page log named logFile, creating it with PageLogCreate when it does not
// exist. Gives 0, or kStatusReported after logging kMsgPageLogOpenError (or
// PageLogCreate's message).
[[nodiscard]] uint16_t PageLogOpen(PageLog& log, std::string_view logFile,
                                   std::string_view administrator);

// What PageLogOpen would do with logFile, doing none of it: 0 when the page
// log opens, or when it does not exist and the template does (*wouldCreate
// is then set); else kMsgPageLogOpenError or kMsgPageLogTemplateError.
[[nodiscard]] uint16_t PageLogCheck(std::string_view logFile, bool* wouldCreate);

// Creates the page log logFile from "PageLog.Kvt" (design and documents),
// titled "Pager Log", and leaves it open; logs kMsgPageLogCreating. A missing
// template logs kMsgPageLogTemplateError, a failure on the way logs
// kMsgPageLogCreateError and removes the half-made file; both give
// kStatusReported.
[[nodiscard]] uint16_t PageLogCreate(PageLog& log, std::string_view logFile);

// Mails "Gateway terminated" to the administrator (when not empty) and
// closes the page log when it is open. Gives 0.
uint16_t PageLogClose(PageLog& log, std::string_view administrator);

// Writes the "Pager Message Log" document of an accepted page. Gives 0, or
// the host's status when the document cannot be created or saved.
uint16_t PageLogMessage(PageLog& log, const PageMessage& page, const ServiceSettings& service);

// Logs kMsgDailyStatistics, writes the service's "Pager Summary Log" document
// with its six daily counters, mails "Daily Summary Posted" to the service's
// copy of the administrator (when not empty) and sets the counters back to 0.
// Gives 0, or the host's status when the document cannot be created or saved;
// the counters then keep their values for the next summary.
uint16_t PageLogDailySummary(PageLog& log, PagerService& service);

// Writes the "Pager Modem Log" document holding the trace of the call so far
// (ModemTraceContents). Gives 0, kMsgNoMemory when there is no memory for the
// trace, or the host's status of creating or saving the document.
uint16_t PageLogModemTrace(PageLog& log, ModemTrace& trace);
// The same for a given trace text.
uint16_t PageLogModemText(PageLog& log, std::string_view trace);

// Item writers for the document being written (no effect without one).
// Results are not looked at.
void PageLogSetText(PageLog& log, std::string_view item, std::string_view text);
void PageLogSetNumber(PageLog& log, std::string_view item, uint32_t number);
void PageLogSetTime(PageLog& log, std::string_view item);

}  // namespace gateway

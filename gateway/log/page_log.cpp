#include "gateway/log/page_log.h"

#include <new>
#include <string>

#include "gateway/log/notify_mail.h"
#include "gateway/messages.h"
#include "gateway/task_log.h"
#include "gateway/transport/modem_trace.h"
#include "host/host.h"
#include "host/host_owner.h"

namespace gateway {

namespace {

struct PageLogState {
  HostDatabase database;  // the open page log
  HostDocument document;  // the document being written
};

PageLogState& State() {
  static PageLogState state;
  return state;
}

// Options and values of the page log's creation.
constexpr uint16_t kCreateOptions = 1;
constexpr uint16_t kTemplateLevel = 2;
constexpr HostTimeDate kEveryNote{0xFFFFFFFFu, 0xFFFFFFFFu};

// The one document being written: created in the page log, closed (saved
// or not) when this goes out of scope.
class LogDocument {
 public:
  LogDocument() {
    status_ = HostCreateDocument(State().database.get(), State().document.Receive());
  }
  ~LogDocument() { (void)State().document.Close(); }
  LogDocument(const LogDocument&) = delete;
  LogDocument& operator=(const LogDocument&) = delete;

  HostStatus created() const { return status_; }
  [[nodiscard]] HostStatus Save() { return HostUpdateDocument(State().document.get(), 0); }

 private:
  HostStatus status_;
};

// The trace as one item within kModemTextMax characters: a longer trace
// keeps its beginning (dialling and login) and its end (where a call that
// went wrong shows why), and says how much was left out between them.
std::string ModemTextItem(std::string_view trace) {
  if (trace.size() <= kModemTextMax) return std::string(trace);
  std::string marker;
  size_t keep = kModemTextMax;
  for (int pass = 0; pass < 3; ++pass) {
    marker = " <<< " + std::to_string(trace.size() - keep) +
             " characters of the trace left out here >>> ";
    keep = kModemTextMax - marker.size();
  }
  size_t head = keep / 2;
  size_t tail = keep - head;
  std::string text;
  text.reserve(kModemTextMax);
  text.append(trace.substr(0, head));
  text.append(marker);
  text.append(trace.substr(trace.size() - tail));
  return text;
}

void ClearDailyCounters(PagerService& service) {
  service.callsToday = 0;
  service.messagesToday = 0;
  service.recipientsToday = 0;
  service.successesToday = 0;
  service.bytesToday = 0;
  service.failuresToday = 0;
}

}  // namespace

void PageLogSetText(std::string_view item, std::string_view text) {
  if (State().document) HostSetItemText(State().document.get(), item, text);
}

void PageLogSetNumber(std::string_view item, uint32_t number) {
  if (State().document) HostSetItemNumber(State().document.get(), item, number);
}

void PageLogSetTime(std::string_view item) {
  if (!State().document) return;
  HostTimeDate now{};
  HostCurrentTime(&now);
  HostSetItemTime(State().document.get(), item, now);
}

HostHandle PageLogDatabase() { return State().database.get(); }

uint16_t PageLogCreate() {
  const std::string& logFile = GatewayConfig().logFile;
  HostDatabase templ;
  if (HostOpenDatabase(kPageLogTemplate, templ.Receive()) != kHostOk) {
    TaskLogMessage(kMsgPageLogTemplateError, 0, kPageLogTemplate);
    return kStatusReported;
  }

  bool created = HostCreateDatabase(logFile, kHostDatabaseClass, kCreateOptions) == kHostOk;
  HostDatabase db;
  bool ok = created && HostOpenDatabase(logFile, db.Receive()) == kHostOk;
  ok = ok && HostSetDatabaseHeader(db.get(), kPageLogTitle) == kHostOk;
  ok = ok && HostApplyTemplate(db.get(), templ.get(), "", kTemplateLevel) == kHostOk;
  ok = ok && HostCopyDatabaseContents(templ.get(), db.get(), kEveryNote, kNoteClassAllDesign) ==
                 kHostOk;
  if (!ok) {
    // A log without its design would be opened as it is at the next start:
    // the half-made file goes (closed first, so that it can go).
    (void)db.Close();
    if (created) (void)HostDeleteDatabase(logFile);
    (void)templ.Close();
    TaskLogMessage(kMsgPageLogCreateError, 0, logFile);
    return kStatusReported;
  }
  State().database = std::move(db);
  (void)templ.Close();
  TaskLogMessage(kMsgPageLogCreating, 0, logFile);
  return 0;
}

uint16_t PageLogOpen(std::string_view administrator) {
  if (!administrator.empty()) NotifyMail(administrator, kNoticeSender, kSubjectStarted, {});
  PageLogState& state = State();
  const std::string& logFile = GatewayConfig().logFile;
  HostStatus status = HostOpenDatabase(logFile, state.database.Receive());
  if (status == kHostOk) return 0;
  if (status == kHostErrNoSuchFile) return PageLogCreate();
  TaskLogMessage(kMsgPageLogOpenError, 0, logFile);
  return kStatusReported;
}

uint16_t PageLogClose(std::string_view administrator) {
  if (!administrator.empty()) NotifyMail(administrator, kNoticeSender, kSubjectTerminated, {});
  (void)State().database.Close();
  return 0;
}

uint16_t PageLogMessage(const PageMessage& page, const PagerService& service) {
  LogDocument doc;
  if (doc.created() != kHostOk) return doc.created();
  PageLogSetText("Form", kFormMessageLog);
  PageLogSetText("PageMessageDomain", service.domain);
  PageLogSetTime("PageMessageDate");
  PageLogSetText("PageMessageOrigin", page.originator);
  PageLogSetText("PageMessagePIN", page.pin);
  PageLogSetText("PageMessageSubject", page.subject);
  PageLogSetNumber("PageMessageLength", page.textLength);
  return doc.Save();
}

uint16_t PageLogDailySummary(PagerService& service) {
  LogDocument doc;
  if (doc.created() != kHostOk) return doc.created();
  TaskLogMessage(kMsgDailyStatistics, 0, service.domain);
  PageLogSetText("Form", kFormSummaryLog);
  PageLogSetTime("PageSummaryDate");
  PageLogSetText("PageSummaryDomain", service.domain);
  PageLogSetNumber("PageSummaryCalls", service.callsToday);
  PageLogSetNumber("PageSummaryMessages", service.messagesToday);
  PageLogSetNumber("PageSummaryRecipients", service.recipientsToday);
  PageLogSetNumber("PageSummarySuccesses", service.successesToday);
  PageLogSetNumber("PageSummaryBytes", service.bytesToday);
  PageLogSetNumber("PageSummaryFailures", service.failuresToday);
  // Counters that were not stored stay for the next summary, and the
  // administrator hears of a summary only when it is there to be read.
  if (HostStatus status = doc.Save(); status != kHostOk) return status;
  if (!service.administrator.empty()) {
    NotifyMail(service.administrator, kNoticeSender, kSubjectSummaryPosted, {});
  }
  ClearDailyCounters(service);
  return 0;
}

uint16_t PageLogModemText(std::string_view trace) {
  LogDocument doc;
  if (doc.created() != kHostOk) return doc.created();
  PageLogSetText("Form", kFormModemLog);
  PageLogSetTime("PageModemDate");
  try {
    PageLogSetText("PageModemText", ModemTextItem(trace));
  } catch (const std::bad_alloc&) {
    return kMsgNoMemory;
  }
  return doc.Save();
}

uint16_t PageLogModemTrace() {
  std::string trace;
  try {
    trace = ModemTraceContents();
  } catch (const std::bad_alloc&) {
    return kMsgNoMemory;
  }
  return PageLogModemText(trace);
}

}  // namespace gateway

/*
 * Writes the page log's documents and manages the database that holds them. PageLogOpen opens the
 * database or has PageLogCreate build it from the template, and the handle then stays in the
 * PageLog until PageLogClose. Each writer makes a LogDocument, which puts a new document into that
 * same PageLog; the PageLogSet functions fill it, Save stores it, and leaving the scope closes it.
 * Only one document can be in work at a time, so a writer must not call another while its own
 * LogDocument lives.
 */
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

// Options and values of the page log's creation.
constexpr uint16_t kCreateOptions = 1;
constexpr uint16_t kTemplateLevel = 2;
constexpr HostTimeDate kEveryNote{0xFFFFFFFFu, 0xFFFFFFFFu};

// The one document being written: created in the page log, closed (saved
// or not) when this goes out of scope.
class LogDocument {
 public:
  // The handle goes into the PageLog, not into this object, because the PageLogSet functions look
  // for it there. Callers must check created() before they write.
  explicit LogDocument(PageLog& log) : log_(log) {
    status_ = HostCreateDocument(log_.database.get(), log_.document.Receive());
  }
  // Runs on early returns too, so a document that was given up does not stay behind in the PageLog
  // for the next writer.
  ~LogDocument() { (void)log_.document.Close(); }
  LogDocument(const LogDocument&) = delete;
  LogDocument& operator=(const LogDocument&) = delete;

  HostStatus created() const { return status_; }
  [[nodiscard]] HostStatus Save() { return HostUpdateDocument(log_.document.get(), 0); }

 private:
  PageLog& log_;
  HostStatus status_;
};

// The trace as one item within kModemTextMax characters: a longer trace
// keeps its beginning (dialling and login) and its end (where a call that
// went wrong shows why), and says how much was left out between them.
std::string ModemTextItem(std::string_view trace) {
  if (trace.size() <= kModemTextMax) return std::string(trace);
  std::string marker;
  size_t keep = kModemTextMax;
  // The count in the marker depends on how much is kept, and that on the marker's length, so both
  // are worked out again until they agree. For 32768 characters the passes keep 32718, then 32717,
  // then 32717 again, and the marker says 51.
  for (int pass = 0; pass < 3; ++pass) {
    marker = " <<< " + std::to_string(trace.size() - keep) +
             " characters of the trace left out here >>> ";
    keep = kModemTextMax - marker.size();
  }
  // An odd number gives its extra character to the end. A trace of 40000 keeps 32715: 16357 at the
  // front and 16358 at the back, around a marker of 52.
  size_t head = keep / 2;
  size_t tail = keep - head;
  std::string text;
  text.reserve(kModemTextMax);
  text.append(trace.substr(0, head));
  text.append(marker);
  text.append(trace.substr(trace.size() - tail));
  return text;
}

}  // namespace

void PageLogSetText(PageLog& log, std::string_view item, std::string_view text) {
  if (log.document) HostSetItemText(log.document.get(), item, text);
}

void PageLogSetNumber(PageLog& log, std::string_view item, uint32_t number) {
  if (log.document) HostSetItemNumber(log.document.get(), item, number);
}

void PageLogSetTime(PageLog& log, std::string_view item) {
  if (!log.document) return;
  HostTimeDate now{};
  HostCurrentTime(&now);
  HostSetItemTime(log.document.get(), item, now);
}

// The template is opened before anything is created, so a missing one leaves no new file. The new
// database is built in a local handle, and the PageLog gets it only when every step has worked.
uint16_t PageLogCreate(PageLog& log, std::string_view logFile) {
  HostDatabase templ;
  if (HostOpenDatabase(kPageLogTemplate, templ.Receive()) != kHostOk) {
    TaskLogMessage(kMsgPageLogTemplateError, 0, kPageLogTemplate);
    return kStatusReported;
  }

  // Kept apart from ok, because the clean-up may delete the file only if this call made it.
  bool created = HostCreateDatabase(logFile, kHostDatabaseClass, kCreateOptions) == kHostOk;
  HostDatabase db;
  bool ok = created && HostOpenDatabase(logFile, db.Receive()) == kHostOk;
  ok = ok && HostSetDatabaseHeader(db.get(), kPageLogTitle) == kHostOk;
  ok = ok && HostApplyTemplate(db.get(), templ.get(), "", kTemplateLevel) == kHostOk;
  ok = ok &&
       HostCopyDatabaseContents(templ.get(), db.get(), kEveryNote, kNoteClassAllDesign) == kHostOk;
  if (!ok) {
    // A log without its design would be opened as it is at the next start:
    // the half-made file goes (closed first, so that it can go).
    (void)db.Close();
    if (created) (void)HostDeleteDatabase(logFile);
    (void)templ.Close();
    TaskLogMessage(kMsgPageLogCreateError, 0, logFile);
    return kStatusReported;
  }
  log.database = std::move(db);
  (void)templ.Close();
  TaskLogMessage(kMsgPageLogCreating, 0, logFile);
  return 0;
}

uint16_t PageLogOpen(PageLog& log, std::string_view logFile, std::string_view administrator) {
  // The notice goes out before the log is opened, so the administrator gets it even when opening
  // fails.
  if (!administrator.empty()) NotifyMail(administrator, kNoticeSender, kSubjectStarted, {});
  HostStatus status = HostOpenDatabase(logFile, log.database.Receive());
  if (status == kHostOk) return 0;
  // Only a missing file leads to a new log. Any other error leaves the existing file untouched.
  if (status == kHostErrNoSuchFile) return PageLogCreate(log, logFile);
  TaskLogMessage(kMsgPageLogOpenError, 0, logFile);
  return kStatusReported;
}

// Follows the same steps as PageLogOpen, but hands back the message number instead of logging it.
// It does not try the creation itself, which may still fail later.
uint16_t PageLogCheck(std::string_view logFile, bool* wouldCreate) {
  *wouldCreate = false;
  HostDatabase db;
  HostStatus status = HostOpenDatabase(logFile, db.Receive());
  if (status == kHostOk) return 0;
  if (status != kHostErrNoSuchFile) return kMsgPageLogOpenError;
  HostDatabase templ;
  if (HostOpenDatabase(kPageLogTemplate, templ.Receive()) != kHostOk) {
    return kMsgPageLogTemplateError;
  }
  *wouldCreate = true;
  return 0;
}

uint16_t PageLogClose(PageLog& log, std::string_view administrator) {
  if (!administrator.empty()) NotifyMail(administrator, kNoticeSender, kSubjectTerminated, {});
  (void)log.database.Close();
  return 0;
}

uint16_t PageLogMessage(PageLog& log, const PageMessage& page, const ServiceSettings& service) {
  LogDocument doc(log);
  if (doc.created() != kHostOk) return doc.created();
  PageLogSetText(log, "Form", kFormMessageLog);
  PageLogSetText(log, "PageMessageDomain", service.domain);
  PageLogSetTime(log, "PageMessageDate");
  PageLogSetText(log, "PageMessageOrigin", page.originator);
  PageLogSetText(log, "PageMessagePIN", page.pin);
  PageLogSetText(log, "PageMessageSubject", page.subject);
  PageLogSetNumber(log, "PageMessageLength", page.textLength);
  // Part 0 means that the page was not split, and the item is then left out.
  if (page.partNumber != 0) PageLogSetNumber(log, "PageMessagePart", page.partNumber);
  return doc.Save();
}

uint16_t PageLogDailySummary(PageLog& log, PagerService& service) {
  LogDocument doc(log);
  // Checked before the statistics message, so that nothing is announced when there is no log to
  // write to.
  if (doc.created() != kHostOk) return doc.created();
  TaskLogMessage(kMsgDailyStatistics, 0, service.settings.domain);
  PageLogSetText(log, "Form", kFormSummaryLog);
  PageLogSetTime(log, "PageSummaryDate");
  PageLogSetText(log, "PageSummaryDomain", service.settings.domain);
  PageLogSetNumber(log, "PageSummaryCalls", service.counters.callsToday);
  PageLogSetNumber(log, "PageSummaryMessages", service.counters.messagesToday);
  PageLogSetNumber(log, "PageSummaryRecipients", service.counters.recipientsToday);
  PageLogSetNumber(log, "PageSummarySuccesses", service.counters.successesToday);
  PageLogSetNumber(log, "PageSummaryBytes", service.counters.bytesToday);
  PageLogSetNumber(log, "PageSummaryFailures", service.counters.failuresToday);
  // Counters that were not stored stay for the next summary, and the
  // administrator hears of a summary only when it is there to be read.
  if (HostStatus status = doc.Save(); status != kHostOk) {
    TaskLogMessage(kMsgDailySummaryError, status, service.settings.domain);
    return status;
  }
  if (!service.settings.administrator.empty()) {
    NotifyMail(service.settings.administrator, kNoticeSender, kSubjectSummaryPosted, {});
  }
  // Reached only after a successful save. The result of the mail is not looked at, so a notice
  // that fails does not keep the counters.
  service.counters = ServiceCounters{};
  return 0;
}

uint16_t PageLogModemText(PageLog& log, std::string_view trace) {
  LogDocument doc(log);
  if (doc.created() != kHostOk) return doc.created();
  PageLogSetText(log, "Form", kFormModemLog);
  PageLogSetTime(log, "PageModemDate");
  try {
    PageLogSetText(log, "PageModemText", ModemTextItem(trace));
  } catch (const std::bad_alloc&) {
    // Returns without Save, so the document begun above is closed unsaved.
    return kMsgNoMemory;
  }
  return doc.Save();
}

uint16_t PageLogModemTrace(PageLog& log, ModemTrace& trace) {
  std::string contents;
  try {
    // The trace is read before a document is created; running out of memory here leaves the log as
    // it was.
    contents = ModemTraceContents(trace);
  } catch (const std::bad_alloc&) {
    return kMsgNoMemory;
  }
  return PageLogModemText(log, contents);
}

}  // namespace gateway

#include "gateway/task/mail_scan.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

#include "gateway/intake/page_text.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/page_message.h"
#include "gateway/page_outcome.h"
#include "gateway/task/scan_journal.h"
#include "gateway/task/task_runtime.h"
#include "gateway/task_log.h"
#include "gateway/transport/modem.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_send.h"
#include "host/host.h"
#include "host/host_mail.h"
#include "host/host_owner.h"
#include "os/clock.h"

namespace gateway {
namespace {

// Buffers of the host's answers, terminator included.
constexpr uint16_t kAddressBuffer = 256;
constexpr uint16_t kUserBuffer = 80;
constexpr uint16_t kDomainBuffer = 113;
constexpr uint16_t kReasonBuffer = 256;
constexpr uint16_t kPostedBuffer = 40;

std::string Item(HostHandle message, uint16_t item, uint16_t size) {
  std::string buffer(size, '\0');
  uint16_t length = 0;
  (void)HostMailGetItem(message, item, buffer.data(), size, &length);
  buffer.resize(std::min<size_t>(length, size - 1u));
  return buffer;
}

// One scan of one mail file.
struct Scan {
  const TaskContext& task;
  TapContext& tap;
  PageLog& pageLog;
  PagerService& service;
  ScanRun& run;
  bool held = false;      // no page goes out in this scan
  bool faulted = false;   // something could not be written: the scan ends
  bool stopping = false;  // the gateway was asked to stop: the scan ends
};

// Logs a failure to write what the scan has done, and holds the mail file.
// Only the first failure of a scan is logged: the scan ends with it.
void Fault(Scan& s, uint16_t message, HostStatus status, std::string_view arg) {
  if (s.faulted) return;
  TaskLogMessage(message, status, arg);
  if (!s.held) TaskLogMessage(kMsgPagingHeld, 0, s.service.settings.mailFile);
  s.held = true;
  s.faulted = true;
  s.run.held.insert(s.service.settings.mailFile);
}

void JournalFault(Scan& s) { Fault(s, kMsgJournalWriteError, kHostErrIo, s.run.journal.path()); }

// Tells the router what became of one recipient: the host's status of
// recording it. A reason whose text takes an argument (a carrier's code and
// text) gets the page's.
HostStatus TellRouter(const TaskContext& task, HostHandle message, uint16_t recipient,
                      uint16_t status, const PageMessage& page) {
  const uint16_t list[] = {recipient};
  if (status == 0) {
    HostStatus marked = HostMailMarkDelivered(message, list);
    if (marked == kHostOk) (void)HostMailReportDelivery(message, recipient);
    return marked;
  }
  // A refusal paged before a scan was cut short has lost the carrier's
  // words; it is told in the words of a TAP refusal.
  if (status == kMsgRejectedByCarrier && page.reasonArgument.empty()) {
    status = kMsgRejectedByCompany;
  }
  std::array<char, kReasonBuffer> reason{};
  uint16_t length = HostLoadString(task.moduleHandle, status, reason.data(),
                                   static_cast<uint16_t>(reason.size()));
  std::string_view text(reason.data(), std::min<size_t>(length, reason.size() - 1));
  std::array<char, kReasonBuffer> formatted{};
  if (!page.reasonArgument.empty()) {
    const std::string_view args[] = {page.reasonArgument};
    length = HostFormatText(formatted.data(), static_cast<uint16_t>(formatted.size()), text, args);
    text = std::string_view(formatted.data(), length);
  }
  return HostMailMarkFailed(message, list, text);
}

// What tells the page from every other of the mail file, for a carrier
// that wants to know a repeated request (WCTP's messageID).
std::string PageIdentity(const MessageKey& key, uint16_t recipient, std::string_view address) {
  return key.mailFile + '\n' + std::to_string(key.id) + '\n' + key.posted + '\n' +
         std::to_string(recipient) + '\n' + std::string(address);
}

// Counts the recipient's outcome, writes one page log document per page the
// company accepted, and writes the log line; failureDetail is what the line
// said of a failure in this scan (the modem's result, why the port is busy).
void Account(Scan& s, PageMessage& page, const RecipientStep& step,
             std::string_view failureDetail) {
  ServiceCounters& counters = s.service.counters;
  ++counters.recipientsToday;
  for (const PageSent& sent : step.sent) {
    counters.bytesToday += sent.length;
    page.textLength = sent.length;
    page.partNumber = sent.part;
    (void)PageLogMessage(s.pageLog, page, s.service.settings);
  }
  page.partNumber = 0;
  if (step.status == 0) {
    ++counters.successesToday;
    TaskLogMessage(kMsgPageSent, 0, page.originator);
  } else {
    ++counters.failuresToday;
    TaskLogMessageDetail(kMsgPageNotSent, step.status, page.originator, failureDetail);
  }
}

// After a failed attempt that began at started and ended at now: the
// recipient waits for its next one (true), or its time is up and the
// failure goes to the router (false).
bool Wait(Scan& s, const PageMessage& page, RecipientStep& step,
          const std::optional<RecipientStep>& done, int64_t started, int64_t now) {
  const ScanRun& run = s.run;
  if (run.retryMillis <= 0 || PageOutcomeOf(step.status) != PageOutcome::kTransient) return false;
  step.firstAttempt = done && done->waiting() ? done->firstAttempt : started;
  step.attempts = (done && done->waiting() ? done->attempts : 0) + 1;
  const std::string attempts = std::to_string(step.attempts);
  if (now - step.firstAttempt >= run.retryMillis) {
    const std::string minutes = std::to_string((now - step.firstAttempt) / 60000);
    TaskLogFormatted(kMsgRetryGaveUp, step.status,
                     {page.pin, s.service.settings.domain, attempts, minutes});
    return false;
  }
  // The last attempt comes when the period ends, not a pause after it.
  step.nextAttempt = std::min(now + RetryPauseMillis(step.attempts, run.pollMillis),
                              step.firstAttempt + run.retryMillis);
  step.kind = RecipientStep::Kind::kWaiting;
  const std::string seconds = std::to_string((step.nextAttempt - now + 999) / 1000);
  TaskLogFormatted(kMsgRetryLater, step.status,
                   {page.pin, s.service.settings.domain, attempts, seconds});
  return true;
}

// The gateway stops in the middle of the recipient's page: it is neither
// failed nor reported. Parts the company accepted before are kept, so that
// the next start sends only the rest (at once, whatever its pause); an
// earlier wait keeps its first attempt and count, this one does not count.
void Stopped(Scan& s, const PageMessage& page, RecipientStep& step,
             const std::optional<RecipientStep>& done, int64_t started, const MessageKey& key,
             uint16_t recipient) {
  s.stopping = true;
  TaskLogMessage(kMsgStoppedWhilePaging, 0, page.originator);
  if (page.sent.empty()) return;  // nothing new to keep
  const bool waited = done && done->waiting();
  step.kind = RecipientStep::Kind::kWaiting;
  step.status = waited ? done->status : kMsgStoppedWhilePaging;
  step.firstAttempt = waited ? done->firstAttempt : started;
  step.attempts = waited ? done->attempts : 0;
  step.nextAttempt = started;
  if (!s.run.journal.Record(key, recipient, step)) JournalFault(s);
}

// True when a waiting recipient's next attempt has not come yet. A time
// further off than any pause (the clock was set back) does not count.
bool NotYet(const RecipientStep& step, int64_t now, int64_t pollMillis) {
  return step.waiting() && now < step.nextAttempt &&
         step.nextAttempt - now <= std::max(kRetryPauseMaxMillis, pollMillis);
}

// Handles one recipient; true once it is reported to the router.
bool ScanRecipient(Scan& s, PageMessage& page, HostHandle message, uint16_t recipient,
                   const MessageKey& key) {
  ScanJournal& journal = s.run.journal;
  const std::optional<RecipientStep> done = journal.Find(key, recipient);
  if (done && done->reported()) return true;  // handled before
  const bool paged = done && done->kind == RecipientStep::Kind::kPaged;
  if (s.held && !paged) return false;
  const int64_t now = os::CurrentClock().CalendarMillis();
  if (done && NotYet(*done, now, s.run.pollMillis)) return false;

  std::array<char, kAddressBuffer> address{};
  uint16_t length = 0;
  (void)HostMailGetRecipient(message, recipient, address.data(), kAddressBuffer, &length);
  std::array<char, kUserBuffer> user{};
  std::array<char, kDomainBuffer> domain{};
  std::string_view text(address.data(), std::min<size_t>(length, kAddressBuffer - 1));
  (void)HostMailParseAddress(text, user.data(), kUserBuffer, domain.data(), kDomainBuffer);
  std::string_view userName(user.data());
  PageSplitAddress(page, userName);
  page.returnReceipt = Item(message, kMailItemReturnReceipt, kReturnReceiptMax + 1);
  const ServiceSettings& settings = s.service.settings;
  page.maxMessageLength = settings.maxMessageLength;
  page.pagerType = settings.pagerType;
  page.messageContents = settings.messageContents;
  page.maxParts = settings.maxParts;
  page.identity = PageIdentity(key, recipient, text);
  page.reasonArgument.clear();
  TaskSetStatus(s.task, kMsgSendingPage, userName, page.originator);

  RecipientStep step;
  std::string failureDetail;
  if (paged) {
    step = *done;  // paged before: only the report is left
  } else {
    if (done) step.sent = done->sent;
    page.partsDone = static_cast<uint16_t>(step.sent.size());
    step.status = PageSend(s.tap, s.service, page);
    step.sent.insert(step.sent.end(), page.sent.begin(), page.sent.end());
    if (step.status == kMsgStoppedWhilePaging) {
      Stopped(s, page, step, done, now, key, recipient);
      return false;
    }
    failureDetail = s.tap.failureDetail;
    // An attempt may take minutes (dialling): the next is counted from its end.
    const bool waits = Wait(s, page, step, done, now, os::CurrentClock().CalendarMillis());
    if (!waits) step.kind = RecipientStep::Kind::kPaged;
    if (!journal.Record(key, recipient, step)) JournalFault(s);
    if (waits) {
      TaskSetStatus(s.task, kMsgSearching);
      return false;
    }
  }
  if (!step.accounted) {
    Account(s, page, step, failureDetail);
    journal.MarkAccounted(key, recipient);
  }
  if (HostStatus marked = TellRouter(s.task, message, recipient, step.status, page);
      marked != kHostOk) {
    Fault(s, kMsgRouterReportError, marked, text);
    TaskSetStatus(s.task, kMsgSearching);
    return false;
  }
  // Noted at once: only a kill in the moment between the router's answer
  // and this note can make the next scan tell the router again.
  step.kind = RecipientStep::Kind::kReported;
  if (!journal.Record(key, recipient, step)) JournalFault(s);
  TaskSetStatus(s.task, kMsgSearching);
  return true;
}

// Handles the message at index of the list; removes it once every recipient
// is reported.
void ScanMessage(Scan& s, PageMessage& page, HostHandle list, DocumentId id, uint16_t index) {
  const HostHandle file = s.service.mailFileHandle.get();
  HostMailMessage message;
  if (HostMailOpenMessage(file, list, index, message.Receive()) != 0) return;
  page.messageHandle = message.get();
  ++s.service.counters.messagesToday;
  std::array<char, kAddressBuffer> buffer{};
  uint16_t length = 0;
  (void)HostMailGetOriginator(message.get(), buffer.data(), kAddressBuffer, &length);
  page.originator.assign(buffer.data(), std::min<size_t>(length, kOriginatorMax));
  page.subject = Item(message.get(), kMailItemSubject, kSubjectMax + 1);
  MessageKey key{s.service.settings.mailFile, id,
                 Item(message.get(), kMailItemPostedDate, kPostedBuffer)};
  uint16_t recipients = 0;
  if (HostStatus counted = HostMailGetRecipientCount(message.get(), &recipients);
      counted != kHostOk) {
    // A message whose recipients cannot all be seen stays as it is.
    TaskLogMessage(kMsgRecipientCountError, counted, s.service.settings.mailFile);
    return;
  }
  bool reported = true;
  for (uint16_t r = 0; r < recipients && !s.faulted && !s.stopping; ++r) {
    // A stop asked for between two pages leaves the rest for the next start
    // as well.
    if (ModemStopRequested(s.tap.modem)) {
      s.stopping = true;
      break;
    }
    reported = ScanRecipient(s, page, message.get(), r, key) && reported;
  }
  (void)message.Close();
  if (!reported || s.faulted || s.stopping) return;
  if (HostStatus removed = HostMailRemoveMessage(file, list, index); removed != kHostOk) {
    Fault(s, kMsgRemoveMessageError, removed, s.service.settings.mailFile);
    return;
  }
  s.run.journal.Forget(key);
}

}  // namespace

int64_t RetryPauseMillis(uint32_t attempts, int64_t pollMillis) {
  int64_t pause = std::max<int64_t>(pollMillis, 0);
  for (uint32_t i = 1; i < attempts && pause < kRetryPauseMaxMillis; ++i) pause *= 2;
  return std::min(pause, kRetryPauseMaxMillis);
}

void MailScan(const TaskContext& task, TapContext& tap, PageLog& pageLog, PagerService& service,
              ScanRun& run) {
  TaskSetStatus(task, kMsgSearching);
  const std::string& mailFile = service.settings.mailFile;
  HostMemory list;
  DocumentId* ids = nullptr;
  uint16_t count = 0;
  HostStatus status =
      HostMailGetMessageList(service.mailFileHandle.get(), list.Receive(), &ids, &count);
  if (status != 0) {
    TaskLogMessage(kMsgMessageListError, status, mailFile);
    return;
  }
  Scan s{task, tap, pageLog, service, run};
  s.held = run.held.contains(mailFile);
  const bool wasHeld = s.held;
  if (!run.journal.Flush()) JournalFault(s);
  if (count > 0 && !s.faulted) {
    ++service.counters.callsToday;
    PageMessage page;
    if (uint16_t prepared = PagePrepare(tap, service); prepared != 0) {
      TaskLogMessage(prepared);
    } else {
      std::set<DocumentId> present(ids, ids + count);
      for (uint16_t index = 0; index < count && !s.faulted && !s.stopping; ++index) {
        ScanMessage(s, page, list.get(), ids[index], index);
      }
      run.journal.Retain(mailFile, present);
      run.journal.Compact();
    }
  }
  if (wasHeld && !s.faulted) {
    run.held.erase(mailFile);
    TaskLogMessage(kMsgPagingResumed, 0, mailFile);
  }
  (void)list.Close();
  PageRelease(tap, service);
  TaskSetStatus(task, kMsgIdle);
}

}  // namespace gateway

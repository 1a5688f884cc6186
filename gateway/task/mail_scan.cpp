#include "gateway/task/mail_scan.h"

#include <algorithm>
#include <array>
#include <memory>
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

// How many pages, and how long, the router's hearing of them may wait to
// be written together.
constexpr size_t kGroupPages = 64;
constexpr uint64_t kGroupMillis = 2000;

std::string Item(HostHandle message, uint16_t item, uint16_t size) {
  std::string buffer(size, '\0');
  uint16_t length = 0;
  (void)HostMailGetItem(message, item, buffer.data(), size, &length);
  buffer.resize(std::min<size_t>(length, size - 1u));
  return buffer;
}

// A recipient paged, whose outcome goes to the router with others: the
// message's last recipient, when telling it mails nobody (delivered, no
// receipt asked for).
struct QuietTell {
  std::shared_ptr<HostMailMessage> message;  // open until the group is written
  uint16_t recipient = 0;
  MessageKey key;
  RecipientStep step;
  PageMessage page;
  std::string address;
};

// A message every recipient of which is reported, or in the group.
struct Removal {
  MessageKey key;
  uint16_t index = 0;
};

// What a run of pages has left to write: their page log documents, then
// (in one batch of the mail file) their marks and the removal of their
// messages. Written once it holds kGroupPages pages or is kGroupMillis old,
// and at the end of the scan.
struct TellGroup {
  std::vector<QuietTell> tells;
  std::vector<Removal> removals;
  uint64_t since = 0;  // clock milliseconds of its first entry
  bool empty() const { return tells.empty() && removals.empty(); }
};

// One scan of one mail file.
struct Scan {
  const TaskContext& task;
  TapContext& tap;
  PageLog& pageLog;
  PagerService& service;
  ScanRun& run;
  HostHandle list = 0;    // the mail file's message list
  bool held = false;      // no page goes out in this scan
  bool faulted = false;   // something could not be written: the scan ends
  bool stopping = false;  // the gateway was asked to stop: the scan ends
  TellGroup group{};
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

// Runs write, which stores page log documents, inside one batch of the page
// log, so that they reach the disk together with one wait for it. Without
// a batch (the log is not open, the batch cannot be had) each document is
// stored on its own, as write's failures are not looked at either way.
template <typename Write>
void InPageLogBatch(PageLog& log, Write write) {
  const HostHandle db = log.database.get();
  const bool batch = db != 0 && HostBeginBatch(db) == kHostOk;
  write();
  if (!batch) return;
  HostStatus committed = HostCommitBatch(db);
  if (committed == kHostErrBusy) committed = HostCommitBatch(db);  // a reader held the file
  if (committed != kHostOk) (void)HostAbortBatch(db);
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

// True when telling the router that the page went out mails nobody: no
// receipt was asked for. Such a tell can wait for the group and be undone
// by a kill before the group's batch is written without anyone hearing twice.
bool TellsQuietly(const RecipientStep& step, const PageMessage& page) {
  if (step.status != 0) return false;
  const size_t first = page.returnReceipt.find_first_not_of(" \t");
  return first == std::string::npos || page.returnReceipt.substr(first, 1) != "1";
}

void RecordReported(Scan& s, const MessageKey& key, uint16_t recipient, RecipientStep step) {
  step.kind = RecipientStep::Kind::kReported;
  if (!s.run.journal.Record(key, recipient, step)) JournalFault(s);
}

// Writes the group: the page log documents of its pages in one batch of the
// page log, then their marks and the removal of their messages in one batch
// of the mail file, then the journal. A mark or removal that fails undoes
// the mail file's batch and holds the mail file, as a failure to write it
// always does; the journal still has those recipients paged, so a later
// scan tells the router of them.
void WriteGroup(Scan& s) {
  TellGroup group = std::move(s.group);
  s.group = TellGroup{};
  if (group.empty()) return;
  InPageLogBatch(s.pageLog, [&] {
    for (QuietTell& t : group.tells) {
      if (t.step.accounted) continue;
      Account(s, t.page, t.step, {});  // delivered: no failure to tell of
      s.run.journal.MarkAccounted(t.key, t.recipient);
    }
  });
  const HostHandle file = s.service.mailFileHandle.get();
  const std::string& mailFile = s.service.settings.mailFile;
  const bool batch = HostMailBeginBatch(file) == kHostOk;
  bool ok = true;
  for (const QuietTell& t : group.tells) {
    if (HostStatus marked = TellRouter(s.task, t.message->get(), t.recipient, 0, t.page);
        marked != kHostOk) {
      Fault(s, kMsgRouterReportError, marked, t.address);
      ok = false;
      break;
    }
    if (!batch) RecordReported(s, t.key, t.recipient, t.step);
  }
  for (size_t i = 0; ok && i < group.removals.size(); ++i) {
    const Removal& r = group.removals[i];
    if (HostStatus removed = HostMailRemoveMessage(file, s.list, r.index); removed != kHostOk) {
      Fault(s, kMsgRemoveMessageError, removed, mailFile);
      ok = false;
      break;
    }
    if (!batch) s.run.journal.Forget(r.key);
  }
  if (!batch) return;
  if (ok) {
    if (HostStatus committed = HostMailCommitBatch(file); committed != kHostOk) {
      if (group.tells.empty()) {
        Fault(s, kMsgRemoveMessageError, committed, mailFile);
      } else {
        Fault(s, kMsgRouterReportError, committed, group.tells.front().address);
      }
      ok = false;
    }
  }
  if (!ok) {
    (void)HostMailAbortBatch(file);
    return;
  }
  std::set<MessageKey> removed;
  for (const Removal& r : group.removals) {
    removed.insert(r.key);
    s.run.journal.Forget(r.key);
  }
  for (const QuietTell& t : group.tells) {
    if (!removed.contains(t.key)) RecordReported(s, t.key, t.recipient, t.step);
  }
}

// Writes the group when it is full or old enough.
void WriteGroupWhenDue(Scan& s) {
  const size_t size = std::max(s.group.tells.size(), s.group.removals.size());
  if (size >= kGroupPages || (size > 0 && os::CurrentClock().Millis() - s.group.since >= kGroupMillis)) {
    WriteGroup(s);
  }
}

void Join(TellGroup& group) {
  if (group.empty()) group.since = os::CurrentClock().Millis();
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

enum class Told { kNotYet, kReported, kInGroup };

// Handles one recipient (last: the message's last one): reported to the
// router, waiting in the group to be, or neither yet.
Told ScanRecipient(Scan& s, PageMessage& page, const std::shared_ptr<HostMailMessage>& handle,
                   uint16_t recipient, const MessageKey& key, bool last) {
  const HostHandle message = handle->get();
  ScanJournal& journal = s.run.journal;
  const std::optional<RecipientStep> done = journal.Find(key, recipient);
  if (done && done->reported()) return Told::kReported;  // handled before
  const bool paged = done && done->kind == RecipientStep::Kind::kPaged;
  if (s.held && !paged) return Told::kNotYet;
  const int64_t now = os::CurrentClock().CalendarMillis();
  if (done && NotYet(*done, now, s.run.pollMillis)) return Told::kNotYet;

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
      return Told::kNotYet;
    }
    failureDetail = s.tap.failureDetail;
    // An attempt may take minutes (dialling): the next is counted from its end.
    const bool waits = Wait(s, page, step, done, now, os::CurrentClock().CalendarMillis());
    if (!waits) step.kind = RecipientStep::Kind::kPaged;
    if (!journal.Record(key, recipient, step)) JournalFault(s);
    if (waits) {
      TaskSetStatus(s.task, kMsgSearching);
      return Told::kNotYet;
    }
  }
  // The journal has the recipient paged: the router may now be told. The
  // last recipient's quiet tell waits for the group, with the removal of
  // its message; the others are told at once.
  if (last && TellsQuietly(step, page)) {
    Join(s.group);
    s.group.tells.push_back(QuietTell{handle, recipient, key, step, page, std::string(text)});
    TaskSetStatus(s.task, kMsgSearching);
    return Told::kInGroup;
  }
  if (!step.accounted) {
    InPageLogBatch(s.pageLog, [&] { Account(s, page, step, failureDetail); });
    journal.MarkAccounted(key, recipient);
  }
  if (HostStatus marked = TellRouter(s.task, message, recipient, step.status, page);
      marked != kHostOk) {
    Fault(s, kMsgRouterReportError, marked, text);
    TaskSetStatus(s.task, kMsgSearching);
    return Told::kNotYet;
  }
  // Noted at once: only a kill in the moment between the router's answer
  // and this note can make the next scan tell the router again.
  RecordReported(s, key, recipient, step);
  TaskSetStatus(s.task, kMsgSearching);
  return Told::kReported;
}

// Handles the message at index of the list; removes it once every recipient
// is reported.
void ScanMessage(Scan& s, PageMessage& page, HostHandle list, DocumentId id, uint16_t index) {
  const HostHandle file = s.service.mailFileHandle.get();
  auto handle = std::make_shared<HostMailMessage>();
  HostMailMessage& message = *handle;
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
  bool handled = true;
  for (uint16_t r = 0; r < recipients && !s.faulted && !s.stopping; ++r) {
    // A stop asked for between two pages leaves the rest for the next start
    // as well.
    if (ModemStopRequested(s.tap.modem)) {
      s.stopping = true;
      break;
    }
    const Told told = ScanRecipient(s, page, handle, r, key, r + 1 == recipients);
    handled = told != Told::kNotYet && handled;
  }
  // Closed now unless a tell in the group still needs it.
  handle.reset();
  if (handled && !s.faulted && !s.stopping) {
    Join(s.group);
    s.group.removals.push_back(Removal{key, index});
  }
  WriteGroupWhenDue(s);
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
  Scan s{task, tap, pageLog, service, run, list.get()};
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
      WriteGroup(s);
      run.journal.Retain(mailFile, present);
      run.journal.Compact();
    }
  }
  if (wasHeld && !s.faulted) {
    run.held.erase(mailFile);
    TaskLogMessage(kMsgPagingResumed, 0, mailFile);
  }
  (void)list.Close();
  run.journal.EndPass();
  PageRelease(tap, service);
  TaskSetStatus(task, kMsgIdle);
}

}  // namespace gateway

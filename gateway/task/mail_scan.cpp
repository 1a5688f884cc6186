#include "gateway/task/mail_scan.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

#include "gateway/data_directory.h"
#include "gateway/intake/page_text.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/page_message.h"
#include "gateway/task/scan_journal.h"
#include "gateway/task/task_runtime.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_send.h"
#include "host/host.h"
#include "host/host_mail.h"
#include "host/host_owner.h"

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

// Tells the router what became of one recipient. A reason whose text takes
// an argument (a carrier's code and text) gets the page's.
void TellRouter(const TaskContext& task, HostHandle message, uint16_t recipient, uint16_t status,
                const PageMessage& page) {
  const uint16_t list[] = {recipient};
  if (status == 0) {
    (void)HostMailMarkDelivered(message, list);
    (void)HostMailReportDelivery(message, recipient);
    return;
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
  (void)HostMailMarkFailed(message, list, text);
}

// What tells the page from every other of the mail file, for a carrier
// that wants to know a repeated request (WCTP's messageID).
std::string PageIdentity(const MessageKey& key, uint16_t recipient, std::string_view address) {
  return key.mailFile + '\n' + std::to_string(key.id) + '\n' + key.posted + '\n' +
         std::to_string(recipient) + '\n' + std::string(address);
}

// Counts the outcome, logs an accepted page that went out in this scan in
// the page log, and writes the log line.
void Account(PageLog& pageLog, PagerService& service, const PageMessage& page, uint16_t status,
             bool fresh, std::string_view failureDetail) {
  if (status == 0) {
    ++service.counters.successesToday;
    if (fresh) {
      service.counters.bytesToday += page.textLength;
      (void)PageLogMessage(pageLog, page, service.settings);
    }
    TaskLogMessage(kMsgPageSent, 0, page.originator);
  } else {
    TaskLogMessageDetail(kMsgPageNotSent, status, page.originator, failureDetail);
    ++service.counters.failuresToday;
  }
}

// Handles one recipient; false when the gateway is stopping and the
// recipient was left as it was (neither paged nor reported).
bool ScanRecipient(const TaskContext& task, TapContext& tap, PageLog& pageLog,
                   PagerService& service, PageMessage& page, HostHandle message, uint16_t recipient,
                   const MessageKey& key, ScanJournal& journal) {
  std::array<char, kAddressBuffer> address{};
  uint16_t length = 0;
  (void)HostMailGetRecipient(message, recipient, address.data(), kAddressBuffer, &length);
  std::optional<RecipientStep> done = journal.Find(key, recipient);
  if (done && done->reported) return true;  // handled before the last scan was cut short
  ++service.counters.recipientsToday;
  std::array<char, kUserBuffer> user{};
  std::array<char, kDomainBuffer> domain{};
  std::string_view text(address.data(), std::min<size_t>(length, kAddressBuffer - 1));
  (void)HostMailParseAddress(text, user.data(), kUserBuffer, domain.data(), kDomainBuffer);
  std::string_view userName(user.data());
  PageSplitAddress(page, userName);
  page.returnReceipt = Item(message, kMailItemReturnReceipt, kReturnReceiptMax + 1);
  page.maxMessageLength = service.settings.maxMessageLength;
  page.pagerType = service.settings.pagerType;
  page.messageContents = service.settings.messageContents;
  page.identity = PageIdentity(key, recipient, text);
  page.reasonArgument.clear();
  TaskSetStatus(task, kMsgSendingPage, userName, page.originator);

  uint16_t status = 0;
  bool fresh = !done.has_value();
  if (fresh) {
    status = PageSend(tap, service, page);
    if (status == kMsgStoppedWhilePaging) {
      TaskLogMessage(kMsgStoppedWhilePaging, 0, page.originator);
      return false;
    }
    (void)journal.RecordPaged(key, recipient, status);
  } else {
    status = done->status;  // paged before the last scan was cut short
  }
  TellRouter(task, message, recipient, status, page);
  // Noted at once: only a kill in the moment between the router's answer
  // and this note can make the next scan tell the router again.
  (void)journal.RecordReported(key, recipient, status);
  Account(pageLog, service, page, status, fresh, fresh ? tap.failureDetail : std::string());
  TaskSetStatus(task, kMsgSearching);
  return true;
}

}  // namespace

void MailScan(const TaskContext& task, TapContext& tap, PageLog& pageLog, PagerService& service) {
  TaskSetStatus(task, kMsgSearching);
  const HostHandle file = service.mailFileHandle.get();
  HostMemory list;
  DocumentId* ids = nullptr;
  uint16_t count = 0;
  HostStatus status = HostMailGetMessageList(file, list.Receive(), &ids, &count);
  if (status != 0) {
    TaskLogMessage(kMsgMessageListError, status, service.settings.mailFile);
    return;
  }
  if (count > 0) {
    ++service.counters.callsToday;
    PageMessage page;
    if (uint16_t prepared = PagePrepare(tap, service); prepared != 0) {
      TaskLogMessage(prepared);
    } else {
      ScanJournal journal(ScanJournalPath(GatewayDataDirectory()));
      std::set<DocumentId> present(ids, ids + count);
      for (uint16_t index = 0; index < count; ++index) {
        HostMailMessage message;
        if (HostMailOpenMessage(file, list.get(), index, message.Receive()) != 0) continue;
        page.messageHandle = message.get();
        ++service.counters.messagesToday;
        std::array<char, kAddressBuffer> buffer{};
        uint16_t length = 0;
        (void)HostMailGetOriginator(message.get(), buffer.data(), kAddressBuffer, &length);
        page.originator.assign(buffer.data(), std::min<size_t>(length, kOriginatorMax));
        page.subject = Item(message.get(), kMailItemSubject, kSubjectMax + 1);
        MessageKey key{service.settings.mailFile, ids[index],
                       Item(message.get(), kMailItemPostedDate, kPostedBuffer)};
        uint16_t recipients = 0;
        (void)HostMailGetRecipientCount(message.get(), &recipients);
        bool stopping = false;
        for (uint16_t r = 0; r < recipients && !stopping; ++r) {
          // A stop asked for between two pages leaves the rest for the next
          // start as well.
          stopping =
              ModemStopRequested(tap.modem) ||
              !ScanRecipient(task, tap, pageLog, service, page, message.get(), r, key, journal);
        }
        (void)message.Close();
        if (stopping) break;  // the message keeps its recipients for the next start
        if (HostMailRemoveMessage(file, list.get(), index) == 0) journal.Forget(key);
      }
      journal.Retain(service.settings.mailFile, present);
      journal.Compact();
    }
  }
  (void)list.Close();
  PageRelease(tap, service);
  TaskSetStatus(task, kMsgIdle);
}

}  // namespace gateway

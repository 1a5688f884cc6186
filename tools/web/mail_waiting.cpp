/*
 * Lists the recipients that still wait, from the services' mail files and the gateway's scan
 * journal. Collect opens the files one after the other, passes their newest messages to RowsOf,
 * filters the rows and merges them by time. RowsOf makes a row for a recipient without a state,
 * and AddStep replaces its default reason when the journal has a step for it. ReadMessage fetches
 * a single message by service and id. The journal is a borrowed pointer and must outlive the
 * object.
 */
#include "tools/web/mail_waiting.h"

#include <algorithm>
#include <memory>

#include "gateway/messages.h"
#include "host/internal/mail.h"
#include "host/internal/time_convert.h"
#include "os/path.h"
#include "tools/web/time_text.h"

namespace web {
namespace {

// Readers wait this long for a writer's commit, then say the file is busy.
constexpr int kBusyMs = 2000;
// The gateway reads a message's posting time into a buffer of 40 bytes.
constexpr size_t kPostedMax = 39;

// The reference points into the note, or to one shared empty list when the item is absent, so the
// note must live as long as the result is used.
const std::vector<std::string>& Texts(const host::Note& note, std::string_view name) {
  static const std::vector<std::string> kNone;
  const host::Item* item = note.Find(name);
  return item == nullptr ? kNone : item->texts;
}

std::string Text(const host::Note& note, std::string_view name) {
  const host::Item* item = note.Find(name);
  return item == nullptr ? std::string() : item->AsText();
}

// The posting time wins and the delivery time stands in for it. An item that is not of the time
// type is passed over, and 0 means that neither gave a time.
int64_t When(const host::Note& note) {
  for (std::string_view name : {host::kMailItemPosted, host::kMailItemDelivered}) {
    const host::Item* item = note.Find(name);
    if (item != nullptr && item->type == host::ItemType::kTime) return host::TimeKey(item->time);
  }
  return 0;
}

// The gateway's reason as its message table words it, without the
// carrier's words the journal does not keep.
std::string ReasonText(uint16_t status) {
  std::string text(gateway::GatewayMessageText(status));
  if (text.empty()) return "status " + std::to_string(status);
  // Cuts the text where the argument would go: "Line busy: %s" reads "Line busy.", and a text
  // without an argument stays whole.
  size_t arg = text.find(": %s");
  return arg == std::string::npos ? text : text.substr(0, arg) + ".";
}

// What the journal says the recipient waits for, into the row.
void AddStep(const gateway::RecipientStep& step, PageRow* row) {
  // The journal's times pass through LocalTimeDate and TimeKey to become the same kind of key that
  // When takes from the message.
  if (step.waiting()) {
    row->next_attempt = host::TimeKey(host::LocalTimeDate(step.nextAttempt));
    row->reason = "attempt " + std::to_string(step.attempts) + " failed (" +
                  ReasonText(step.status) + "), next attempt " + TimeText(*row->next_attempt);
    row->detail = "first attempt " + TimeText(host::TimeKey(host::LocalTimeDate(step.firstAttempt)));
  } else if (step.kind == gateway::RecipientStep::Kind::kPaged) {
    // Status 0 reads as sent, any other as not sent with its reason. The outcome stays waiting in
    // both cases, because the router has not been told.
    row->reason = (step.status == 0 ? std::string("sent") : "not sent: " + ReasonText(step.status)) +
                  "; the router is told at the gateway's next scan";
  }
  if (!step.sent.empty()) {
    // The row shows the length of all parts sent so far: parts of 120 and 45 give 165.
    double length = 0;
    for (const gateway::PageSent& sent : step.sent) length += sent.length;
    row->length = length;
    // The last entry decides whether a count of parts is shown; a part number of 0 there adds
    // none.
    if (step.sent.back().part > 0) {
      row->detail += std::string(row->detail.empty() ? "" : "; ") + "parts accepted: " +
                     std::to_string(step.sent.size());
    }
  }
}

}  // namespace

std::string UserPart(std::string_view address) {
  // Without an "@" rfind gives npos, and the whole address is returned. With several, the last one
  // divides.
  return std::string(address.substr(0, address.rfind('@')));
}

std::vector<PageRow> WaitingMail::RowsOf(const host::Note& message,
                                         const std::string& domain) const {
  std::vector<PageRow> rows;
  if (!os::EqualsIgnoreCase(Text(message, host::kMailItemForm), host::kFormMemo)) return rows;
  // The journal knows a message by the mail file's name in the service
  // document, its id and its posting time as the gateway reads it.
  std::optional<gateway::MessageKey> key;
  for (const ServiceMailFile& file : files_) {
    if (journal_ != nullptr && os::EqualsIgnoreCase(file.domain, domain)) {
      // Cut to 39 characters as the gateway's own buffer cuts it; with a longer text the key would
      // not equal the one in the journal.
      key = gateway::MessageKey{file.setting, message.id,
                                Text(message, host::kMailItemPosted).substr(0, kPostedMax)};
      break;
    }
  }
  const std::vector<std::string>& recipients = Texts(message, host::kMailItemRecipientsName);
  const std::vector<std::string>& states = Texts(message, host::kMailItemState);
  // The row keeps the index in 16 bits, so 65535 is the last recipient that can be told apart.
  for (size_t r = 0; r < recipients.size() && r <= 0xFFFF; ++r) {
    // States run parallel to the recipients, and a list that is too short counts as empty at its
    // end. Three recipients with the states "x" and "" give rows for indexes 1 and 2.
    if (r < states.size() && !states[r].empty()) continue;
    PageRow row;
    row.source = RowSource::kMailFile;
    row.when = When(message);
    row.id = message.id;
    row.recipient = static_cast<uint16_t>(r);
    row.domain = domain;
    row.pin = UserPart(recipients[r]);
    row.sender = Text(message, host::kMailItemFromName);
    row.subject = Text(message, host::kMailItemSubjectName);
    row.outcome = Outcome::kWaiting;
    row.reason = "for the gateway's next scan";
    if (key) {
      // A key exists only when journal_ is not null, so the pointer needs no test of its own here.
      if (std::optional<gateway::RecipientStep> step = journal_->Find(*key, row.recipient)) {
        AddStep(*step, &row);
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

HostStatus WaitingMail::Collect(const PageFilter& filter, size_t limit,
                                std::vector<PageRow>* rows, size_t* total) {
  rows->clear();
  *total = 0;
  if (filter.outcome && *filter.outcome != Outcome::kWaiting) return kHostOk;
  // Rows are gathered apart and handed over at the end, so an error in one file leaves the caller
  // with no rows and a total of 0.
  std::vector<PageRow> all;
  for (const ServiceMailFile& file : files_) {
    if (!filter.service.empty() && !os::EqualsIgnoreCase(filter.service, file.domain)) continue;
    std::unique_ptr<host::Store> store;
    HostStatus s = host::Store::OpenReadOnly(file.path, kBusyMs, &store);
    if (s == kHostErrNoSuchFile) continue;  // the gateway makes it at its start
    if (s != kHostOk) return s;
    std::vector<DocumentId> ids;
    if ((s = store->List(kNoteClassDocument, &ids)) != kHostOk) return s;
    // Sorting through reverse iterators puts the highest ids first: 3, 9, 5 become 9, 5, 3. The
    // resize below then drops the lowest ids.
    std::sort(ids.rbegin(), ids.rend());
    if (ids.size() > kWaitingMessagesRead) ids.resize(kWaitingMessagesRead);
    for (DocumentId id : ids) {
      host::Note note;
      s = store->Read(id, &note);
      if (s == kHostErrNoSuchDocument) continue;  // taken out meanwhile
      if (s != kHostOk) return s;
      for (PageRow& row : RowsOf(note, file.domain)) {
        if (filter.Matches(row)) all.push_back(std::move(row));
      }
    }
  }
  // The rows of all files have to be merged before the cut to limit, or a later file's newer rows
  // could be lost. The total is taken before the cut too, so it counts matches and not the rows
  // returned.
  std::stable_sort(all.begin(), all.end(),
                   [](const PageRow& a, const PageRow& b) { return a.when > b.when; });
  *total = all.size();
  if (all.size() > limit) all.resize(limit);
  *rows = std::move(all);
  return kHostOk;
}

// The first file of the domain decides. A file that does not exist is an error here, while Collect
// passes over it.
HostStatus WaitingMail::ReadMessage(const std::string& domain, DocumentId id, host::Note* note) {
  for (const ServiceMailFile& file : files_) {
    if (!os::EqualsIgnoreCase(file.domain, domain)) continue;
    std::unique_ptr<host::Store> store;
    HostStatus s = host::Store::OpenReadOnly(file.path, kBusyMs, &store);
    if (s != kHostOk) return s;
    return store->Read(id, note);
  }
  return kHostErrNoSuchFile;
}

}  // namespace web

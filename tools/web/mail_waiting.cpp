#include "tools/web/mail_waiting.h"

#include <algorithm>
#include <memory>

#include "host/internal/mail.h"
#include "host/internal/time_convert.h"
#include "os/path.h"

namespace web {
namespace {

// Readers wait this long for a writer's commit, then say the file is busy.
constexpr int kBusyMs = 2000;

const std::vector<std::string>& Texts(const host::Note& note, std::string_view name) {
  static const std::vector<std::string> kNone;
  const host::Item* item = note.Find(name);
  return item == nullptr ? kNone : item->texts;
}

std::string Text(const host::Note& note, std::string_view name) {
  const host::Item* item = note.Find(name);
  return item == nullptr ? std::string() : item->AsText();
}

int64_t When(const host::Note& note) {
  for (std::string_view name : {host::kMailItemPosted, host::kMailItemDelivered}) {
    const host::Item* item = note.Find(name);
    if (item != nullptr && item->type == host::ItemType::kTime) return host::TimeKey(item->time);
  }
  return 0;
}

}  // namespace

std::string UserPart(std::string_view address) {
  return std::string(address.substr(0, address.rfind('@')));
}

std::vector<PageRow> WaitingMail::RowsOf(const host::Note& message, const std::string& domain) {
  std::vector<PageRow> rows;
  if (!os::EqualsIgnoreCase(Text(message, host::kMailItemForm), host::kFormMemo)) return rows;
  const std::vector<std::string>& recipients = Texts(message, host::kMailItemRecipientsName);
  const std::vector<std::string>& states = Texts(message, host::kMailItemState);
  for (size_t r = 0; r < recipients.size() && r <= 0xFFFF; ++r) {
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
    rows.push_back(std::move(row));
  }
  return rows;
}

HostStatus WaitingMail::Collect(const PageFilter& filter, size_t limit,
                                std::vector<PageRow>* rows, size_t* total) {
  rows->clear();
  *total = 0;
  if (filter.outcome && *filter.outcome != Outcome::kWaiting) return kHostOk;
  std::vector<PageRow> all;
  for (const ServiceMailFile& file : files_) {
    if (!filter.service.empty() && !os::EqualsIgnoreCase(filter.service, file.domain)) continue;
    std::unique_ptr<host::Store> store;
    HostStatus s = host::Store::OpenReadOnly(file.path, kBusyMs, &store);
    if (s == kHostErrNoSuchFile) continue;  // the gateway makes it at its start
    if (s != kHostOk) return s;
    std::vector<DocumentId> ids;
    if ((s = store->List(kNoteClassDocument, &ids)) != kHostOk) return s;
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
  std::stable_sort(all.begin(), all.end(),
                   [](const PageRow& a, const PageRow& b) { return a.when > b.when; });
  *total = all.size();
  if (all.size() > limit) all.resize(limit);
  *rows = std::move(all);
  return kHostOk;
}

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

// What a mail file's reader tells the router: recipients delivered or not
// delivered, and the reports the originator gets for them.
#include "host/host.h"
#include "host/internal/mail.h"
#include "host/internal/text.h"

namespace host {
namespace {

// The per-recipient list `name` of a message, as long as its recipients.
std::vector<std::string> PerRecipient(const Note& note, std::string_view name, size_t count) {
  std::vector<std::string> values = ItemValues(note, name);
  values.resize(count);
  return values;
}

HostStatus CheckIndexes(std::span<const uint16_t> indexes, size_t count) {
  if (indexes.empty()) return kHostErrBadArgument;
  for (uint16_t i : indexes) {
    if (i >= count) return kHostErrNoSuchRecipient;
  }
  return kHostOk;
}

}  // namespace
}  // namespace host

HostStatus HostMailMarkDelivered(HostHandle message, std::span<const uint16_t> recipients) {
  host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  if (m->file == nullptr) return kHostErrBadArgument;
  const size_t count = host::ItemValues(m->note, host::kMailItemRecipientsName).size();
  if (HostStatus status = host::CheckIndexes(recipients, count); status != kHostOk) return status;
  auto states = host::PerRecipient(m->note, host::kMailItemState, count);
  for (uint16_t i : recipients) states[i] = host::kStateDelivered;
  m->note.Set(host::Item::TextList(host::kMailItemState, std::move(states)));
  return m->file->store->Write(&m->note);
}

HostStatus HostMailMarkFailed(HostHandle message, std::span<const uint16_t> recipients,
                              std::string_view reason) {
  host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  if (m->file == nullptr) return kHostErrBadArgument;
  const std::vector<std::string> addresses =
      host::ItemValues(m->note, host::kMailItemRecipientsName);
  if (HostStatus status = host::CheckIndexes(recipients, addresses.size()); status != kHostOk)
    return status;
  auto states = host::PerRecipient(m->note, host::kMailItemState, addresses.size());
  auto reasons = host::PerRecipient(m->note, host::kMailItemReason, addresses.size());
  std::vector<std::string> reported;
  std::vector<std::string> reportedReasons;
  for (uint16_t i : recipients) {
    // A recipient marked failed a second time is not reported again.
    if (states[i] != host::kStateFailed) {
      reported.push_back(addresses[i]);
      reportedReasons.emplace_back(reason);
    }
    states[i] = host::kStateFailed;
    reasons[i] = std::string(reason);
  }
  // The report goes out before the mark is stored: should the process end
  // in between, the originator may hear twice, but never not at all.
  HostStatus reportStatus = kHostOk;
  const std::string originator = host::ReportAddress(m->note);
  if (!reported.empty() && !originator.empty() && !host::IsReport(m->note)) {
    reportStatus =
        host::SubmitToMailbox(host::MakeReport(m->note, originator, reported, reportedReasons));
  }
  m->note.Set(host::Item::TextList(host::kMailItemState, std::move(states)));
  m->note.Set(host::Item::TextList(host::kMailItemReason, std::move(reasons)));
  HostStatus status = m->file->store->Write(&m->note);
  return status != kHostOk ? status : reportStatus;
}

HostStatus HostMailReportDelivery(HostHandle message, uint16_t recipient) {
  host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  const std::vector<std::string> addresses =
      host::ItemValues(m->note, host::kMailItemRecipientsName);
  if (recipient >= addresses.size()) return kHostErrNoSuchRecipient;
  if (host::Trim(host::ItemText(m->note, host::kMailItemReturnReceiptName)) != "1") return kHostOk;
  const std::string originator = host::ReportAddress(m->note);
  if (originator.empty() || host::IsReport(m->note)) return kHostOk;
  return host::SubmitToMailbox(host::MakeReport(m->note, originator, {addresses[recipient]}, {}));
}

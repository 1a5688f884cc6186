// New mail: building a message and handing it to the router's mailbox.
#include <random>
#include <unordered_set>

#include "host/host.h"
#include "host/internal/ini.h"
#include "host/internal/mail.h"
#include "host/internal/text.h"
#include "host/internal/time_convert.h"
#include "os/clock.h"

namespace host {
namespace {

// "a, b" as its entries, blanks trimmed, empty entries left out.
std::vector<std::string> SplitAddresses(std::string_view text) {
  // Without a further comma substr takes the whole rest, so the last entry goes through the same
  // steps before the loop ends. "a,, b" gives "a" and "b"; an empty text gives no entries.
  std::vector<std::string> out;
  while (true) {
    size_t comma = text.find(',');
    std::string_view entry = Trim(text.substr(0, comma));
    if (!entry.empty()) out.emplace_back(entry);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// An empty result means that the item is not one of the plain texts. HostMailSetHeaderItem then
// asks ListItemName and refuses the item if that is empty too.
std::string_view TextItemName(uint16_t item) {
  switch (item) {
    case kMailItemFrom: return kMailItemFromName;
    case kMailItemSubject: return kMailItemSubjectName;
    case kMailItemReturnReceipt: return kMailItemReturnReceiptName;
    default: return {};
  }
}

std::string_view ListItemName(uint16_t item) {
  switch (item) {
    case kMailItemSendTo: return kMailItemSendToName;
    case kMailItemRecipients: return kMailItemRecipientsName;
    case kMailItemRouteTo: return kMailItemRouteToName;
    default: return {};
  }
}

}  // namespace

// A missing item gives an empty list; an item that is neither text nor text list gives one entry,
// its value as text.
std::vector<std::string> ItemValues(const Note& note, std::string_view name) {
  const Item* item = note.Find(name);
  if (item == nullptr) return {};
  if (item->type == ItemType::kText || item->type == ItemType::kTextList) return item->texts;
  return {item->AsText()};
}

// A missing item and an empty one look alike here. Where the difference matters, as in
// ReportAddress, Find is used instead.
std::string ItemText(const Note& note, std::string_view name) {
  const Item* item = note.Find(name);
  return item == nullptr ? std::string() : item->AsText();
}

// Merges the three address items in this order and keeps the first spelling of each address; later
// ones that fold to the same text are dropped. "Ann Lee" under all three items is thus one
// recipient. The order counts, because recipients are later marked by their index in the stored
// list.
std::vector<std::string> MessageRecipients(const Note& note) {
  std::vector<std::string> out;
  std::unordered_set<std::string> folded;
  for (std::string_view name : {kMailItemRecipientsName, kMailItemRouteToName, kMailItemSendToName}) {
    for (const std::string& value : ItemValues(note, name)) {
      for (std::string& address : SplitAddresses(value)) {
        if (!folded.insert(Fold(address)).second) continue;
        out.push_back(std::move(address));
      }
    }
  }
  return out;
}

// Gives 32 hex digits: two 64-bit numbers of 16 digits each, lowest four bits first. The engine is
// seeded on the first call, from the random device and the clock, and later calls continue its
// sequence.
std::string NewRouteKey() {
  static std::random_device device;
  static std::mt19937_64 engine(
      (static_cast<uint64_t>(device()) << 32) ^ device() ^
      static_cast<uint64_t>(os::CurrentClock().CalendarMillis()));
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  for (int half = 0; half < 2; ++half) {
    uint64_t bits = engine();
    for (int i = 0; i < 16; ++i, bits >>= 4) key.push_back(kHex[bits & 0xF]);
  }
  return key;
}

// Form, posting time and route key are filled in only where they are lacking, so values set
// earlier survive. The recipient list is always rebuilt.
void StampNewMessage(Note* note) {
  if (note->Find(kMailItemForm) == nullptr) note->Set(Item::Text(kMailItemForm, kFormMemo));
  if (note->Find(kMailItemPosted) == nullptr) {
    note->Set(Item::Time(kMailItemPosted, LocalTimeDate(os::CurrentClock().CalendarMillis())));
  }
  if (ItemText(*note, kMailItemRouteKey).empty()) {
    note->Set(Item::Text(kMailItemRouteKey, NewRouteKey()));
  }
  // Has to be gathered before the route-to item is removed below, or addresses given only there
  // would be lost.
  std::vector<std::string> recipients = MessageRecipients(*note);
  // A message addressed only through the other two items still gets a send-to list, made from the
  // merged recipients.
  if (note->Find(kMailItemSendToName) == nullptr && !recipients.empty()) {
    note->Set(Item::TextList(kMailItemSendToName, recipients));
  }
  note->Remove(kMailItemRouteToName);
  // The store keeps no empty list: a message without recipients has no item.
  if (recipients.empty()) {
    note->Remove(kMailItemRecipientsName);
  } else {
    note->Set(Item::TextList(kMailItemRecipientsName, std::move(recipients)));
  }
  note->id = 0;
  note->parent = 0;
  note->note_class = kNoteClassDocument;
}

// Takes the note by value, since stamping changes it. An empty data directory has two causes, told
// apart by whether an ini file is found. The note is stamped only once the mailbox is open.
HostStatus SubmitToMailbox(Note note) {
  if (DataDirectory().empty()) return FindIniFile().empty() ? kHostErrNoIni : kHostErrNoDirectory;
  std::unique_ptr<Store> mailbox;
  HostStatus status = OpenMailStore(MailFilePath(kMailboxName), true, "Mail router", &mailbox);
  if (status != kHostOk) return status;
  StampNewMessage(&note);
  return mailbox->Write(&note);
}

// HostMailMarkFailed and HostMailReportDelivery ask this before they report, so that a report
// never causes another report.
bool IsReport(const Note& note) {
  std::string form = Fold(ItemText(note, kMailItemForm));
  return form == Fold(kFormDeliveryReport) || form == Fold(kFormFailureReport);
}

// Without a return path item the sender's name is used. An item holding kNoReturnPath gives "",
// which callers take as nobody to report to; otherwise the path itself is the address.
std::string ReportAddress(const Note& note) {
  if (note.Find(kMailItemReturnPath) == nullptr)
    return std::string(Trim(ItemText(note, kMailItemFromName)));
  std::string path(Trim(ItemText(note, kMailItemReturnPath)));
  return path == kNoReturnPath ? std::string() : path;
}

// The reasons decide the kind: an empty list makes a delivery report, any entry a failure report.
// reasons[i] belongs to recipients[i], so "Ann Lee" with "Rejected" becomes the line "  Ann Lee:
// Rejected"; a recipient beyond the end of the reasons is listed without one.
Note MakeReport(const Note& message, std::string_view originator,
                const std::vector<std::string>& recipients,
                const std::vector<std::string>& reasons) {
  const bool failure = !reasons.empty();
  std::string subject = ItemText(message, kMailItemSubjectName);
  if (subject.empty()) subject = "(no subject)";
  std::string body = failure ? "Your message was not delivered to:" : "Your message was delivered to:";
  for (size_t i = 0; i < recipients.size(); ++i) {
    body += "\n  " + recipients[i];
    if (failure && i < reasons.size()) body += ": " + reasons[i];
  }
  // Shows the subject as the message has it; "(no subject)" goes only into the subject of the
  // report.
  body += "\n\nSubject: " + ItemText(message, kMailItemSubjectName);
  if (const Item* posted = message.Find(kMailItemPosted)) body += "\nPosted: " + posted->AsText();

  Note report;
  report.Set(Item::Text(kMailItemForm, failure ? kFormFailureReport : kFormDeliveryReport));
  report.Set(Item::Text(kMailItemFromName, kRouterName));
  report.Set(Item::TextList(kMailItemSendToName, {std::string(originator)}));
  // The report is addressed to the originator alone. The recipients it tells about are kept in a
  // separate item, so they are not mailed again.
  report.Set(Item::TextList(kMailItemRecipientsName, {std::string(originator)}));
  report.Set(Item::Text(kMailItemSubjectName,
                        std::string(failure ? "Not delivered: " : "Delivered: ") + subject));
  report.Set(Item::Text(kMailItemBody, body));
  report.Set(Item::TextList(kMailItemIntended, recipients));
  if (failure) report.Set(Item::TextList(kMailItemFailure, reasons));
  return report;
}

}  // namespace host

HostStatus HostMailCreateMessage(uint16_t, HostHandle* message) {
  if (message == nullptr) return kHostErrBadArgument;
  *message = host::AddMailMessage(std::make_unique<host::MailMessage>());
  // Handle 0 is never a message: it means that no handle could be given.
  return *message == 0 ? kHostErrTooManyHandles : kHostOk;
}

// An empty value removes the item instead of storing an empty one. For an address list this also
// holds for a value such as " , ", which has no entries after splitting.
HostStatus HostMailSetHeaderItem(HostHandle message, uint16_t item, std::string_view value) {
  host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  if (m->file != nullptr) return kHostErrBadArgument;  // delivered mail keeps its header
  if (std::string_view name = host::TextItemName(item); !name.empty()) {
    if (value.empty()) {
      m->note.Remove(name);
    } else {
      m->note.Set(host::Item::Text(name, value));
    }
    return kHostOk;
  }
  std::string_view name = host::ListItemName(item);
  if (name.empty()) return kHostErrBadArgument;
  std::vector<std::string> addresses = host::SplitAddresses(value);
  if (addresses.empty()) {
    m->note.Remove(name);
  } else {
    m->note.Set(host::Item::TextList(name, std::move(addresses)));
  }
  return kHostOk;
}

// The message leaves the handle table before anything else is checked, so the handle is used up
// whatever the status. After a failed send the caller has to build the message again.
HostStatus HostMailSendMessage(HostHandle message) {
  std::unique_ptr<host::MailMessage> m = host::RemoveMailMessage(message);
  if (m == nullptr) return kHostErrBadHandle;
  if (m->file != nullptr) return kHostErrBadArgument;
  return host::SubmitToMailbox(std::move(m->note));
}

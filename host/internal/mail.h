// What the mail units of the host share: the items of a message, open mail
// files and messages, and the router's mailbox.
//
// A message is a document of a mail file with these items:
//   "Form"           "Memo", "Delivery Report" or "Failure Report"
//   "From"           the originator
//   "SendTo"         the addresses as the sender wrote them (text list)
//   "Recipients"     the recipients of this copy (text list); in mail.box
//                    every recipient still to be routed or already routed
//   "Subject", "Body" (the lines joined by "\n"), "ReturnReceipt" ("1")
//   "PostedDate"     when the message was submitted
//   "RoutedTime"     when the router put this copy into its mail file
//   "$RouteKey"      the submission's unique key, the same in every copy
//   "$DeliveryState" per recipient: "", "Delivered" or "Failed"
//   "$DeliveryReason" per recipient: the reason given with "Failed"
//   "$ReturnPath"    mail from the machine's mail server: the envelope
//                    sender, where reports on it go ("<>": nowhere)
// and in mail.box only: "$Routed" (recipients already delivered or
// reported), "$RouteAttempt" (a routing pass began on the message), "$Dead"
// and "$DeadReason" (a report that could not be delivered anywhere).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"
#include "host/internal/store.h"

namespace host {

inline constexpr std::string_view kMailItemForm = "Form";
inline constexpr std::string_view kMailItemFromName = "From";
inline constexpr std::string_view kMailItemSendToName = "SendTo";
inline constexpr std::string_view kMailItemRecipientsName = "Recipients";
inline constexpr std::string_view kMailItemRouteToName = "$RouteRecipients";
inline constexpr std::string_view kMailItemSubjectName = "Subject";
inline constexpr std::string_view kMailItemBody = "Body";
inline constexpr std::string_view kMailItemReturnReceiptName = "ReturnReceipt";
inline constexpr std::string_view kMailItemPosted = "PostedDate";
inline constexpr std::string_view kMailItemDelivered = "RoutedTime";
inline constexpr std::string_view kMailItemRouteKey = "$RouteKey";
inline constexpr std::string_view kMailItemState = "$DeliveryState";
inline constexpr std::string_view kMailItemReason = "$DeliveryReason";
inline constexpr std::string_view kMailItemRouted = "$Routed";
inline constexpr std::string_view kMailItemAttempt = "$RouteAttempt";
inline constexpr std::string_view kMailItemDead = "$Dead";
inline constexpr std::string_view kMailItemDeadReason = "$DeadReason";
inline constexpr std::string_view kMailItemReturnPath = "$ReturnPath";
inline constexpr std::string_view kNoReturnPath = "<>";
// Items of the reports: the recipients concerned and, for failures, why.
inline constexpr std::string_view kMailItemIntended = "ReportRecipients";
inline constexpr std::string_view kMailItemFailure = "ReportReasons";

inline constexpr std::string_view kFormMemo = "Memo";
inline constexpr std::string_view kFormDeliveryReport = "Delivery Report";
inline constexpr std::string_view kFormFailureReport = "Failure Report";
inline constexpr std::string_view kStateDelivered = "Delivered";
inline constexpr std::string_view kStateFailed = "Failed";
// The originator of the reports the host writes.
inline constexpr std::string_view kRouterName = "Mail Router";

inline constexpr std::string_view kMailboxName = "mail.box";
inline constexpr std::string_view kMailTemplateName = "mailbox.kvt";

// An open mail file; messages opened from it share it.
struct MailFile {
  std::unique_ptr<Store> store;
};

// An open message, or a new one (file null) on its way to the router.
struct MailMessage {
  std::shared_ptr<MailFile> file;
  Note note;
};

// One transaction around many writes and deletes of a store (they join it):
// all of them are stored by Commit, none when the batch ends without it.
class WriteBatch {
 public:
  explicit WriteBatch(Store* store);
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;
  HostStatus status() const { return status_; }
  [[nodiscard]] HostStatus Commit();

 private:
  Store* store_;
  HostStatus status_;
  bool open_ = false;
};

// Handle tables (HostTerm empties them).
std::shared_ptr<MailFile> MailFileOf(HostHandle file);
MailMessage* MailMessageOf(HostHandle message);
HostHandle AddMailMessage(std::unique_ptr<MailMessage> message);
std::unique_ptr<MailMessage> RemoveMailMessage(HostHandle message);

// The values of a text or text list item ({} when absent); the text of a
// text item ("" when absent).
std::vector<std::string> ItemValues(const Note& note, std::string_view name);
std::string ItemText(const Note& note, std::string_view name);

// The recipients of a message: the values of "Recipients",
// "$RouteRecipients" and "SendTo", each entry split at ",", blanks
// trimmed, each address once (ignoring case), in that order.
std::vector<std::string> MessageRecipients(const Note& note);

// A fresh "$RouteKey" (random, 32 hexadecimal digits).
std::string NewRouteKey();

// The path of a mail file named as the address book or a caller names it.
std::string MailFilePath(std::string_view name);

// Opens a mail file's store; with `create`, a missing file is made from
// "mailbox.kvt" of the data directory (an empty mail file without one)
// with the given title.
[[nodiscard]] HostStatus OpenMailStore(const std::string& path, bool create,
                                       std::string_view title, std::unique_ptr<Store>* out);

// Stamps a new message (posting time, route key, form, recipients) and
// writes it into the router's mailbox.
[[nodiscard]] HostStatus SubmitToMailbox(Note note);
// The same into an open mailbox store (no stamping beyond what is missing).
void StampNewMessage(Note* note);

// A report to `originator` about `recipients` of `message`: a delivery
// report when `reasons` is empty, else a failure report with one reason
// per recipient.
Note MakeReport(const Note& message, std::string_view originator,
                const std::vector<std::string>& recipients,
                const std::vector<std::string>& reasons);

// True for the reports the host writes (they never cause reports).
bool IsReport(const Note& note);

// Where reports on a message go: its "$ReturnPath" when it has one, else
// its originator; "" when they go nowhere ("<>", or no originator).
std::string ReportAddress(const Note& note);

}  // namespace host

#include "tools/snpp/host_backend.h"

#include <sys/stat.h>

#include <memory>

#include "host/host.h"
// The host offers no public operation that loads the address book for a
// resolver or that sets extra items on new mail; the router's own units
// (its store and its submission) do both, so this backend uses them.
#include "host/internal/mail.h"
#include "host/internal/store.h"
#include "os/durable_file.h"
#include "tools/snpp/snpp_messages.h"
#include "tools/snpp/user_file.h"

namespace snpp {
namespace {

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified = st.st_mtim;
  return stamp;
}

std::string StatusText(HostStatus status) {
  char text[256];
  if (HostLoadString(kHostModule, status & kHostErrorMask, text, sizeof text) > 0) return text;
  return "status " + std::to_string(status & kHostErrorMask);
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

HostBackend::HostBackend(std::string users_file) : users_file_(std::move(users_file)) {}

bool HostBackend::LoadBook(std::string* reason) {
  const std::string path = host::MailFilePath("names");
  FileStamp stamp = StampOf(path);
  if (book_loaded_ && stamp == book_stamp_) return true;
  std::unique_ptr<host::Store> names;
  HostStatus status = host::Store::Open(path, &names);
  host::AddressBook book;
  if (status == kHostOk) status = book.Load(names.get());
  if (status != kHostOk) {
    *reason = SnppFormat(kMsgBookUnreadable, {StatusText(status)});
    book_loaded_ = false;
    return false;
  }
  services_ = book;
  // With no domain of its own, the resolver finds only the address book's
  // domains: a PIN never names a person.
  services_.SetOwnDomains({});
  book.SetOwnDomains(host::OwnDomains());
  book_ = std::move(book);
  book_stamp_ = stamp;
  book_loaded_ = true;
  return true;
}

ServiceCheck HostBackend::FindService(std::string_view address) {
  ServiceCheck check;
  if (!LoadBook(&check.reason)) {
    check.result = ServiceCheck::kFailed;
    return check;
  }
  if (services_.Resolve(address).mail_file.empty()) {
    check.result = ServiceCheck::kNoService;
    check.reason = SnppFormat(kMsgNoService, {address});
  }
  return check;
}

bool HostBackend::IsAddress(std::string_view sender) {
  std::string ignored;
  return LoadBook(&ignored) && !book_.Resolve(sender).mail_file.empty();
}

bool HostBackend::CheckLogin(std::string_view user, std::string_view password) {
  if (users_file_.empty()) {
    if (!users_problem_logged_) Log(SnppFormat(kMsgLogNoUsers));
    users_problem_logged_ = true;
    return false;
  }
  FileStamp stamp = StampOf(users_file_);
  if (!users_read_ || !(stamp == users_stamp_)) {
    std::optional<std::string> text = os::ReadWholeFile(users_file_);
    users_text_ = text.value_or("");
    users_stamp_ = stamp;
    users_read_ = true;
    users_problem_logged_ = false;
    if (!text) {
      Log(SnppFormat(kMsgLogUsersUnreadable, {users_file_, "it is missing or not readable"}));
      users_problem_logged_ = true;
    }
  }
  std::optional<std::string> hash = FindUserHash(users_text_, user);
  if (hash) return VerifyPassword(*hash, password);
  // An unknown user takes as long as a wrong password, so that the time of
  // the answer does not tell which names exist.
  static const std::string dummy = HashPassword("not a user");
  (void)VerifyPassword(dummy, password);
  return false;
}

HostStatus HostBackend::Submit(const PageMail& mail, std::string* reason) {
  host::Note note;
  if (!mail.from.empty()) note.Set(host::Item::Text(host::kMailItemFromName, mail.from));
  note.Set(host::Item::TextList(host::kMailItemSendToName, mail.to));
  if (!mail.subject.empty()) note.Set(host::Item::Text(host::kMailItemSubjectName, mail.subject));
  std::string body;
  for (size_t i = 0; i < mail.body.size(); ++i) body += (i == 0 ? "" : "\n") + mail.body[i];
  note.Set(host::Item::Text(host::kMailItemBody, body));
  if (!mail.level.empty()) note.Set(host::Item::Text(kItemLevel, mail.level));
  if (!mail.caller_id.empty()) note.Set(host::Item::Text(kItemCallerId, mail.caller_id));
  if (!mail.user.empty()) note.Set(host::Item::Text(kItemUser, mail.user));
  HostStatus status = host::SubmitToMailbox(std::move(note));
  if (status != kHostOk) *reason = StatusText(status);
  return status;
}

void HostBackend::Log(std::string_view line) { (void)HostLogText(line); }

}  // namespace snpp

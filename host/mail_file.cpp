// Mail files and the messages in them: opening, listing, reading, removing.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/host.h"
#include "host/internal/handles.h"
#include "host/internal/ini.h"
#include "host/internal/lifecycle.h"
#include "host/internal/mail.h"
#include "host/internal/memory.h"
#include "host/internal/text.h"
#include "os/files.h"
#include "os/move_file.h"
#include "os/os_error.h"
#include "os/own_files.h"
#include "os/path.h"

namespace host {
namespace {

// The handle table owns its entries singly; this wrapper lets an entry share its MailFile with the
// messages opened from it.
struct FileHolder {
  std::shared_ptr<MailFile> file;
};

HandleTable<FileHolder>& Files() {
  static HandleTable<FileHolder> files;
  return files;
}

HandleTable<MailMessage>& Messages() {
  static HandleTable<MailMessage> messages;
  return messages;
}

// Run at termination through the hook that RegisterEnd sets, which happens whenever a file or a
// message is added.
void EndMail() {
  // Messages first: they hold on to their files.
  Messages().Clear();
  Files().Clear();
}

void RegisterEnd() { RegisterTermHook(EndMail); }

// Takes over the store and returns its new handle, or 0 when the table has no room, which callers
// report as too many handles.
HostHandle AddFile(std::unique_ptr<Store> store) {
  RegisterEnd();
  auto holder = std::make_unique<FileHolder>();
  holder->file = std::make_shared<MailFile>();
  holder->file->store = std::move(store);
  return Files().Add(std::move(holder));
}

// The document id at `index` of a message list; 0 when there is none.
DocumentId ListEntry(HostHandle list, uint16_t index) {
  // The block's size gives the number of entries, so an index equal to that number already yields
  // 0. A list that cannot be locked gives 0 as well.
  const uint32_t size = HostMemorySize(list);
  if (size / sizeof(DocumentId) <= index) return 0;
  auto* ids = static_cast<const DocumentId*>(HostLockMemory(list));
  if (ids == nullptr) return 0;
  DocumentId id = ids[index];
  (void)HostUnlockMemory(list);
  return id;
}

// The text of header item `item` of a message; false for a number that
// names no header item.
bool HeaderText(const Note& note, uint16_t item, std::string* text) {
  std::string_view name;
  switch (item) {
    case kMailItemSendTo: name = kMailItemSendToName; break;
    case kMailItemFrom: name = kMailItemFromName; break;
    case kMailItemSubject: name = kMailItemSubjectName; break;
    case kMailItemPostedDate: name = kMailItemPosted; break;
    case kMailItemRecipients: name = kMailItemRecipientsName; break;
    case kMailItemRouteTo: name = kMailItemRouteToName; break;
    case kMailItemReturnReceipt: name = kMailItemReturnReceiptName; break;
    default: return false;
  }
  const Item* found = note.Find(name);
  // A header the message lacks is not an error: the text is empty and the result still true. Only
  // an unknown number gives false.
  if (found == nullptr) {
    text->clear();
  } else if (found->type == ItemType::kTextList) {
    text->clear();
    // Several values become one line, for example "a@X, b@Y".
    for (size_t i = 0; i < found->texts.size(); ++i) {
      if (i > 0) *text += ", ";
      *text += found->texts[i];
    }
  } else {
    *text = found->AsText();
  }
  return true;
}

// Makes the missing directories on the way to a mail file at `path`, but
// only below the data directory: the path must lie inside it without "."
// or ".." steps, and every step is opened without following a symbolic
// link, so nothing is ever made outside it. New directories get the
// server's own mode (0750). Failures are left to the creation of the file,
// which then reports the missing directory.
void MakeMailDirectories(const std::string& path) {
  std::string base = DataDirectory();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The prefix must be followed by a slash: with the base /srv/data, the path /srv/database/x also
  // begins with those characters but lies outside.
  if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
      path[base.size()] != '/')
    return;
  std::string_view rest = std::string_view(path).substr(base.size() + 1);
  os::UniqueFd dir(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Only parts followed by a slash are directories, so for mail/east/ann.kvd the steps are "mail"
  // and "east" and the file name is left alone. The loop ends early once a directory could not be
  // opened.
  for (size_t slash = rest.find('/'); dir.valid() && slash != std::string_view::npos;
       slash = rest.find('/')) {
    const std::string step(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    if (step.empty() || step == "." || step == "..") return;
    // Each step is opened relative to the directory already held, so renaming a parent meanwhile
    // cannot redirect the walk, and O_NOFOLLOW refuses a link as the step.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(dir.get(), step.c_str(), flags);
    if (next < 0 && errno == ENOENT &&
        mkdirat(dir.get(), step.c_str(), os::kOwnDirectoryMode) == 0) {
      next = openat(dir.get(), step.c_str(), flags);
      // The server's own directory, whatever the umask.
      if (next >= 0) (void)fchmod(next, os::kOwnDirectoryMode);
    }
    // Closes the parent and goes one level down; a failed open stores -1, which ends the loop.
    dir.Reset(next);
  }
}

// The reported length is what CopyOut returned for the buffer, not the size of the full text.
// Callers may pass null for it.
HostStatus CopyWithLength(std::string_view text, char* buffer, uint16_t size, uint16_t* length) {
  uint16_t n = CopyOut(text, buffer, size);
  if (length != nullptr) *length = n;
  return kHostOk;
}

}  // namespace

WriteBatch::WriteBatch(Store* store) : store_(store) {
  // IMMEDIATE takes SQLite's write lock now, so a competing writer shows up here and not halfway
  // through the batch. SQLite does not nest BEGIN, so a second batch on the same connection fails.
  status_ = StatusOfSqlite(sqlite3_exec(store_->raw(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  open_ = status_ == kHostOk;
}

// A batch that was never committed, or whose commit failed, is undone here. The store must still
// exist at this point.
WriteBatch::~WriteBatch() {
  if (open_) sqlite3_exec(store_->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

HostStatus WriteBatch::Commit() {
  // Not open with a good status means it was committed before, which is a misuse; otherwise the
  // error of the failed BEGIN is returned again.
  if (!open_) return status_ == kHostOk ? kHostErrBadArgument : status_;
  HostStatus status = StatusOfSqlite(sqlite3_exec(store_->raw(), "COMMIT", nullptr, nullptr, nullptr));
  // After a failed COMMIT the batch stays open, so the caller may try again or let the destructor
  // roll back.
  if (status == kHostOk) open_ = false;
  return status;
}

// Returns a share in the file, so it stays usable for the caller even if its handle is closed
// meanwhile. An unknown handle gives null.
std::shared_ptr<MailFile> MailFileOf(HostHandle file) {
  FileHolder* holder = Files().Get(file);
  return holder == nullptr ? nullptr : holder->file;
}

// The table keeps ownership: the pointer is dead once the message is closed or removed.
MailMessage* MailMessageOf(HostHandle message) { return Messages().Get(message); }

HostHandle AddMailMessage(std::unique_ptr<MailMessage> message) {
  RegisterEnd();
  return Messages().Add(std::move(message));
}

// Hands ownership to the caller and ends the handle; null for an unknown one.
std::unique_ptr<MailMessage> RemoveMailMessage(HostHandle message) {
  return Messages().Remove(message);
}

std::string MailFilePath(std::string_view name) { return DatabasePath(name); }

HostStatus OpenMailStore(const std::string& path, bool create, std::string_view title,
                         std::unique_ptr<Store>* out) {
  HostStatus status = Store::Open(path, out);
  // Only a missing file leads to creation. Any other failure is returned, so a damaged or locked
  // file is never replaced by a new one.
  if (status != kHostErrNoSuchFile || !create) return status;
  MakeMailDirectories(path);
  std::string templ = MailFilePath(kMailTemplateName);
  // With the template absent the name is cleared, and HostMailCreateFile then makes the file
  // without one instead of failing.
  if (os::TestExists(templ) != 0) templ.clear();
  HostHandle handle = 0;
  status = HostMailCreateFile(path, templ, title, &handle);
  if (status == kHostErrFileExists) return Store::Open(path, out);  // made meanwhile
  if (status != kHostOk) return status;
  (void)HostMailCloseFile(handle);
  // The handle from the creation is closed first and the file opened again, since the caller wants
  // a store of its own and not one owned by the handle table.
  return Store::Open(path, out);
}

}  // namespace host

HostStatus HostMailOpenFile(std::string_view path, HostHandle* file) {
  if (file == nullptr) return kHostErrBadArgument;
  *file = 0;
  // An empty name would become the hidden file ".kvd" of the data directory.
  if (path.empty()) return kHostErrBadArgument;
  std::unique_ptr<host::Store> store;
  HostStatus status = host::Store::Open(host::MailFilePath(path), &store);
  if (status != kHostOk) return status;
  *file = host::AddFile(std::move(store));
  return *file == 0 ? kHostErrTooManyHandles : kHostOk;
}

HostStatus HostMailCreateFile(std::string_view path, std::string_view templ,
                              std::string_view title, HostHandle* file) {
  if (file == nullptr) return kHostErrBadArgument;
  *file = 0;
  if (path.empty()) return kHostErrBadArgument;
  const std::string full = host::MailFilePath(path);
  // An early answer only. Another process may still create the file after this test, and the move
  // at the end settles that case.
  if (os::TestExists(full) == 0) return kHostErrFileExists;
  HostHandle templDb = 0;
  // Opened before anything is created, so a bad template leaves nothing to clean up.
  if (!templ.empty()) {
    HostStatus status = HostOpenDatabase(templ, &templDb);
    if (status != kHostOk) return status;
  }
  // The file is made under a name of its own beside the final one and put
  // in place only when it is complete: a process that ends half-way leaves
  // no mail file that is not a database, which the router would have to
  // treat as a broken one.
  static uint32_t serial = 0;
  // For /d/ann.kvd, process 4711 and its first creation, the name is /d/.ann.kvd.new-4711-1. Being
  // in the same directory, it can be put in place by a rename; process id and serial keep
  // creations apart.
  const std::string temp = os::JoinPath(os::DirName(full), "." + std::string(os::BaseName(full)) +
                                                               ".new-" + std::to_string(getpid()) +
                                                               "-" + std::to_string(++serial));
  HostStatus status = HostCreateDatabase(temp, kHostDatabaseClass, 0);
  HostHandle db = 0;
  // From here each step runs only while the status is good, so the first error is kept and the
  // closing and cleanup below are reached in any case.
  if (status == kHostOk) status = HostOpenDatabase(temp, &db);
  if (status == kHostOk && templDb != 0) status = HostApplyTemplate(db, templDb, templ, 2);
  if (status == kHostOk) status = HostSetDatabaseHeader(db, title);
  // Closed before the move, so no open connection still refers to the temporary name.
  if (db != 0) (void)HostCloseDatabase(db);
  if (templDb != 0) (void)HostCloseDatabase(templDb);
  if (status == kHostOk) {
    // Refuses to replace an existing file, so when two processes create the same one, the later
    // gets kHostErrFileExists and the first file stays whole.
    uint16_t moved = os::MoveNoReplace(temp, full);
    if (moved == os::kErrAlreadyExists) status = kHostErrFileExists;
    else if (moved != 0) status = kHostErrIo;
  }
  if (status != kHostOk) {
    if (os::TestExists(temp) == 0) (void)HostDeleteDatabase(temp);
    return status;
  }
  return HostMailOpenFile(full, file);
}

// Drops only the handle's share: messages still open from this file keep the store alive until
// they are closed.
HostStatus HostMailCloseFile(HostHandle file) {
  return host::Files().Remove(file) == nullptr ? kHostErrBadHandle : kHostOk;
}

HostStatus HostMailDailyUpkeep(HostHandle file) {
  auto mail = host::MailFileOf(file);
  if (mail == nullptr) return kHostErrBadHandle;
  return mail->store->Compact();
}

HostStatus HostMailGetMessageList(HostHandle file, HostHandle* list, DocumentId** address,
                                  uint16_t* count) {
  if (list == nullptr || address == nullptr || count == nullptr) return kHostErrBadArgument;
  *list = 0;
  *address = nullptr;
  *count = 0;
  auto mail = host::MailFileOf(file);
  if (mail == nullptr) return kHostErrBadHandle;
  std::vector<DocumentId> ids;
  HostStatus status = mail->store->List(kNoteClassDocument, &ids);
  if (status != kHostOk) return status;
  // An empty file is a success with list 0, so there is nothing to free.
  if (ids.empty()) return kHostOk;
  // Ids grow with every new document, so their order is the order of
  // arrival. A list holds at most as many messages as its count can say.
  std::sort(ids.begin(), ids.end());
  // The cut comes after the sort, so it drops the newest: of 70,000 messages the oldest 65,535 are
  // listed, and the others appear once earlier ones are removed.
  if (ids.size() > 0xFFFF) ids.resize(0xFFFF);
  // The block is returned locked, since the address handed out points into it. It belongs to the
  // caller, who frees it with HostFreeMemory.
  HostHandle block =
      host::NewBlock(ids.data(), static_cast<uint32_t>(ids.size() * sizeof(DocumentId)));
  if (block == 0) return kHostErrNoMemory;
  *list = block;
  *address = static_cast<DocumentId*>(HostLockMemory(block));
  *count = static_cast<uint16_t>(ids.size());
  return kHostOk;
}

HostStatus HostMailOpenMessage(HostHandle file, HostHandle list, uint16_t index,
                               HostHandle* message) {
  if (message == nullptr) return kHostErrBadArgument;
  *message = 0;
  auto mail = host::MailFileOf(file);
  // A size of 0 is taken as a bad list handle, while an index past the end of a good list is
  // reported as a missing message below.
  if (mail == nullptr || HostMemorySize(list) == 0) return kHostErrBadHandle;
  DocumentId id = host::ListEntry(list, index);
  if (id == 0) return kHostErrNoSuchMessage;
  auto opened = std::make_unique<host::MailMessage>();
  HostStatus status = mail->store->Read(id, &opened->note);
  // A list is a snapshot, so a message may have been removed since it was taken; that is answered
  // like an index without a message.
  if (status == kHostErrNoSuchDocument) return kHostErrNoSuchMessage;
  if (status != kHostOk) return status;
  if (opened->note.note_class != kNoteClassDocument) return kHostErrNoSuchMessage;
  // Keeps the file open as long as the message lives, and marks it as delivered mail:
  // HostMailAddBody refuses a message whose file is set.
  opened->file = mail;
  *message = host::AddMailMessage(std::move(opened));
  return *message == 0 ? kHostErrTooManyHandles : kHostOk;
}

HostStatus HostMailCloseMessage(HostHandle message) {
  return host::RemoveMailMessage(message) == nullptr ? kHostErrBadHandle : kHostOk;
}

HostStatus HostMailGetOriginator(HostHandle message, char* buffer, uint16_t size,
                                 uint16_t* length) {
  // The outputs are cleared before the handle is checked, so a caller who ignores the status finds
  // an empty text and not old data.
  if (length != nullptr) *length = 0;
  host::CopyOut("", buffer, size);
  const host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  return host::CopyWithLength(host::ItemText(m->note, host::kMailItemFromName), buffer, size,
                              length);
}

HostStatus HostMailGetItem(HostHandle message, uint16_t item, char* buffer, uint16_t size,
                           uint16_t* length) {
  if (length != nullptr) *length = 0;
  host::CopyOut("", buffer, size);
  const host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  std::string text;
  if (!host::HeaderText(m->note, item, &text)) return kHostErrBadArgument;
  return host::CopyWithLength(text, buffer, size, length);
}

HostStatus HostMailGetRecipientCount(HostHandle message, uint16_t* count) {
  if (count == nullptr) return kHostErrBadArgument;
  *count = 0;
  const host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  // Counts the same values that HostMailGetRecipient indexes, so 0 to count - 1 are its valid
  // indexes.
  size_t n = host::ItemValues(m->note, host::kMailItemRecipientsName).size();
  // A count cut to 16 bits would leave recipients unseen.
  if (n > kMailCopyMaxRecipients) return kHostErrTooManyRecipients;
  *count = static_cast<uint16_t>(n);
  return kHostOk;
}

HostStatus HostMailGetRecipient(HostHandle message, uint16_t index, char* buffer, uint16_t size,
                                uint16_t* length) {
  if (length != nullptr) *length = 0;
  host::CopyOut("", buffer, size);
  const host::MailMessage* m = host::MailMessageOf(message);
  if (m == nullptr) return kHostErrBadHandle;
  // The list is built anew on each call, so going through n recipients costs n builds.
  std::vector<std::string> recipients = host::ItemValues(m->note, host::kMailItemRecipientsName);
  if (index >= recipients.size()) return kHostErrNoSuchRecipient;
  return host::CopyWithLength(recipients[index], buffer, size, length);
}

HostStatus HostMailParseAddress(std::string_view address, char* user, uint16_t user_size,
                                char* domain, uint16_t domain_size) {
  host::CopyOut("", user, user_size);
  host::CopyOut("", domain, domain_size);
  address = host::Trim(address);
  // The domain follows the last "@": a user name may hold one (as in a
  // forwarded address), a domain never does.
  size_t at = address.rfind('@');
  // Without an "@" the position is npos and substr takes the whole address as the user.
  // "a@b@PageNet" gives the user "a@b" and the domain "PageNet".
  std::string_view userPart = host::Trim(address.substr(0, at));
  std::string_view domainPart =
      at == std::string_view::npos ? std::string_view() : host::Trim(address.substr(at + 1));
  host::CopyOut(userPart, user, user_size);
  host::CopyOut(domainPart, domain, domain_size);
  // The parts are copied out before this check, so "Ann@" fails but still leaves "Ann" in the user
  // buffer. An address without any "@" is valid and has an empty domain.
  if (userPart.empty()) return kHostErrBadAddress;
  if (at != std::string_view::npos && domainPart.empty()) return kHostErrBadAddress;
  return kHostOk;
}

HostStatus HostMailRemoveMessage(HostHandle file, HostHandle list, uint16_t index) {
  auto mail = host::MailFileOf(file);
  if (mail == nullptr || HostMemorySize(list) == 0) return kHostErrBadHandle;
  // The list is not changed by a removal, so the other indexes keep their meaning and a caller can
  // remove several messages from one list.
  DocumentId id = host::ListEntry(list, index);
  if (id == 0) return kHostErrNoSuchMessage;
  // Asked first so that removing the same entry twice gives kHostErrNoSuchMessage the second time.
  bool exists = false;
  HostStatus status = mail->store->Exists(id, &exists);
  if (status != kHostOk) return status;
  if (!exists) return kHostErrNoSuchMessage;
  return mail->store->Delete(id);
}

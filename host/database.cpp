// Databases by handle: open, create, delete, and the database's records.
#include <unistd.h>

#include <cstdlib>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/handles.h"
#include "host/internal/ini.h"
#include "host/internal/lifecycle.h"
#include "host/internal/text.h"
#include "host/internal/time_convert.h"
#include "os/files.h"

namespace host {
namespace {

// Owns the store, so taking the entry out of the table closes the connection and drops a batch
// that was not committed.
struct Database {
  std::unique_ptr<Store> store;
};

// A static inside the function is built at its first use, whatever the order in which other
// globals are set up.
HandleTable<Database>& Databases() {
  static HandleTable<Database> databases;
  return databases;
}

void CloseAll() { Databases().Clear(); }

// The leading line break belongs to the pattern: it ties the match to the start of a line, so a
// title that contains "Template=" is not taken for a template.
constexpr std::string_view kTemplateLine = "\nTemplate=";

}  // namespace

// The pointer is borrowed and good only until the handle is closed. Null means an unknown handle,
// which the calls below report as kHostErrBadHandle.
Store* DatabaseStore(HostHandle db) {
  Database* d = Databases().Get(db);
  return d == nullptr ? nullptr : d->store.get();
}

HostHandle AddDatabase(std::unique_ptr<Store> store) {
  // Runs for each database added, so the registration has to bear being given the same hook again.
  RegisterTermHook(CloseAll);
  auto d = std::make_unique<Database>();
  d->store = std::move(store);
  return Databases().Add(std::move(d));
}

HostStatus OpenNamedDatabase(std::string_view name, HostHandle* db) {
  if (db == nullptr || name.empty()) return kHostErrBadArgument;
  *db = 0;
  std::unique_ptr<Store> store;
  HostStatus s = Store::Open(DatabasePath(name), &store);
  if (s != kHostOk) return s;
  *db = AddDatabase(std::move(store));
  // The store did open, so a zero handle can only mean that the table took no more entries.
  return *db == 0 ? kHostErrTooManyHandles : kHostOk;
}

}  // namespace host

HostStatus HostOpenDatabase(std::string_view path, HostHandle* db) {
  return host::OpenNamedDatabase(path, db);
}

HostStatus HostCloseDatabase(HostHandle db) {
  return host::Databases().Remove(db) ? kHostOk : kHostErrBadHandle;
}

HostStatus HostCreateDatabase(std::string_view path, uint16_t db_class, uint16_t) {
  if (path.empty()) return kHostErrBadArgument;
  std::string full = host::DatabasePath(path);
  // TestExists gives 0 for a file that is there. Creating returns no handle; the caller opens the
  // database afterwards.
  if (os::TestExists(full) == 0) return kHostErrFileExists;
  return host::Store::Create(full, db_class);
}

HostStatus HostDeleteDatabase(std::string_view path) {
  if (path.empty()) return kHostErrBadArgument;
  auto found = os::ResolveExisting(host::DatabasePath(path));
  if (!found) return kHostErrNoSuchFile;
  if (unlink(found->c_str()) != 0) return kHostErrIo;
  // A journal left behind would belong to the deleted file and must not meet a new database of the
  // same name. Often there is none, so the result is ignored.
  unlink((*found + "-journal").c_str());
  return kHostOk;
}

HostStatus HostGetBuildNumber(HostHandle db, uint16_t* build) {
  // The handle is only checked; the number comes from the ini and is the same for each database.
  if (host::DatabaseStore(db) == nullptr) return kHostErrBadHandle;
  if (build == nullptr) return kHostErrBadArgument;
  *build = kHostDefaultBuild;
  if (auto value = host::IniValue("KivraBuild")) {
    std::string text(host::Trim(*value));
    char* end = nullptr;
    // The whole text must be a number from 1 to 65535: "12a" stops at the "a" and "70000" is too
    // large, so both keep the default.
    long n = std::strtol(text.c_str(), &end, 10);
    // A value that is no build number leaves the default in force.
    if (!text.empty() && *end == '\0' && n > 0 && n <= 0xFFFF) *build = static_cast<uint16_t>(n);
  }
  return kHostOk;
}

HostStatus HostDatabaseModifiedTime(HostHandle db, HostTimeDate* data_modified) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  int64_t millis = 0;
  HostStatus s = store->DataModified(&millis);
  // The time is optional: with a null pointer the caller learns just the status.
  if (s == kHostOk && data_modified != nullptr) *data_modified = host::LocalTimeDate(millis);
  return s;
}

HostStatus HostGetDatabaseIdentity(HostHandle db, HostDatabaseIdentity* identity) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  if (identity == nullptr) return kHostErrBadArgument;
  return store->Identity(identity);
}

HostStatus HostGetDatabaseStamp(HostHandle db, HostDatabaseStamp* stamp) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  if (stamp == nullptr) return kHostErrBadArgument;
  return store->Stamp(stamp);
}

HostStatus HostGetDatabaseHeader(HostHandle db, char* buffer, uint16_t size) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  std::string header;
  HostStatus s = store->GetMeta("header", &header);
  // A database that never got a header reads as one with an empty header; other failures are
  // passed on.
  if (s == kHostErrNotFound) header.clear();
  else if (s != kHostOk) return s;
  host::CopyOut(header, buffer, size);
  return kHostOk;
}

HostStatus HostSetDatabaseHeader(HostHandle db, std::string_view title) {
  host::Store* store = host::DatabaseStore(db);
  if (store == nullptr) return kHostErrBadHandle;
  // The header's first line is the title and the template follows on a line of its own, so a line
  // break in the title would be read as more header.
  if (title.find_first_of("\r\n") != std::string_view::npos) return kHostErrBadArgument;
  std::string header;
  if (store->GetMeta("header", &header) != kHostOk) header.clear();
  size_t rest = header.find('\n');
  // Only the first line is replaced, and rest includes its line break: "Old" with "\nTemplate=T"
  // after it and the title "New" becomes "New" with the same template line.
  std::string updated =
      std::string(title) + (rest == std::string::npos ? std::string() : header.substr(rest));
  // One byte of the size is kept back, and a header that is too long is refused, not cut.
  if (updated.size() > kHostHeaderSize - 1) return kHostErrBadArgument;
  return store->SetMeta("header", updated);
}

namespace host {

// Records the template of a database's design in its header.
HostStatus SetHeaderTemplate(Store* store, std::string_view template_name) {
  std::string header;
  if (store->GetMeta("header", &header) != kHostOk) header.clear();
  // Keeps the title and drops all lines after it, the former template among them. With no header
  // the title is empty and the result starts with the line break, which HeaderTemplate still
  // finds.
  std::string title = header.substr(0, header.find('\n'));
  std::string updated = title + std::string(kTemplateLine) + std::string(template_name);
  if (updated.size() > kHostHeaderSize - 1) return kHostErrBadArgument;
  return store->SetMeta("header", updated);
}

// Gives "" for a header that cannot be read as well as for one without a template, so callers
// cannot tell the two apart.
std::string HeaderTemplate(Store* store) {
  std::string header;
  if (store->GetMeta("header", &header) != kHostOk) return {};
  size_t at = header.find(kTemplateLine);
  if (at == std::string::npos) return {};
  // In "Pager\nTemplate=Std" the match is at 5 and the pattern is 10 long, so the name starts at
  // 15 and runs to the next line break or the end.
  std::string name = header.substr(at + kTemplateLine.size());
  return name.substr(0, name.find('\n'));
}

}  // namespace host

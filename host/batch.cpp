// Batches: several writes to one database or mail file made durable
// together (doc/host_store.md, "What is synced when").
#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/mail.h"

namespace {

// A null store stands for a handle that names nothing open. The check sits in these three helpers,
// so the entry points below can pass on a lookup's result unchecked.
HostStatus Begin(host::Store* store) {
  return store == nullptr ? kHostErrBadHandle : store->BeginBatch();
}
HostStatus Commit(host::Store* store) {
  return store == nullptr ? kHostErrBadHandle : store->CommitBatch();
}
HostStatus Abort(host::Store* store) {
  return store == nullptr ? kHostErrBadHandle : store->AbortBatch();
}

// The pointer is borrowed: the mail file keeps its store, so the result must not be kept beyond
// the call.
host::Store* MailStore(HostHandle file) {
  auto mail = host::MailFileOf(file);
  return mail == nullptr ? nullptr : mail->store.get();
}

}  // namespace

HostStatus HostBeginBatch(HostHandle db) { return Begin(host::DatabaseStore(db)); }
HostStatus HostCommitBatch(HostHandle db) { return Commit(host::DatabaseStore(db)); }
HostStatus HostAbortBatch(HostHandle db) { return Abort(host::DatabaseStore(db)); }

// These work on the mail file's own store, so a batch begun here is not one on a database handle
// opened for the same file.
HostStatus HostMailBeginBatch(HostHandle file) { return Begin(MailStore(file)); }
HostStatus HostMailCommitBatch(HostHandle file) { return Commit(MailStore(file)); }
HostStatus HostMailAbortBatch(HostHandle file) { return Abort(MailStore(file)); }

// The Kivra host: the operations of the server's client libraries that the
// gateway, the installer and the host's own tools call.
//
// Rules shared by every operation:
// - Status-returning operations give 0 for success or a host error (see
//   host_types.h); texts for the errors come from HostLoadString(0, ...).
// - Handles are small numbers owned by the caller until the matching close
//   or free; an unknown or closed handle gives kHostErrBadHandle, never a
//   crash. Handles are process-wide. The host is single-threaded: call it
//   from one thread at a time.
// - Texts given to the host are std::string_view; texts the host gives back
//   are copied into the caller's buffer of `size` bytes: at most size-1
//   characters and a terminating NUL (nothing when size is 0). The result
//   is the number of characters copied.
// - Every time the host takes comes from os::CurrentClock(), so a test that
//   puts an os::FakeClock in force (os::ScopedClock) fakes the host's time.
// - The installation is found through $KIVRA_INI, else ./kivra.ini, else
//   the first kivra.ini along PATH. Database names that are not absolute
//   are in the ini's "Directory"; a name without an extension gets ".kvd".
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"

// ---------------------------------------------------------------- start

// Starts the host libraries (flags: 0). Finds the ini file if there is one;
// succeeds without one (operations that need it then fail with a status).
// Registers the host's own string table as module 0.
[[nodiscard]] HostStatus HostInit(uint16_t flags);

// Starts the security layer; there is nothing to check on one machine, so
// this gives 0 once HostInit has succeeded.
HostStatus HostSecurityStart();

// Ends the host libraries: closes every handle that is still open.
void HostTerm();

// Registers a server task with the host (both arguments 0). Installs the
// handlers that set the stop word on SIGTERM, SIGINT and SIGHUP.
[[nodiscard]] HostStatus HostTaskBegin(uint16_t flags, uint16_t reserved);
// The two further steps a task takes before it may use the status display
// and the log (argument 0). Each fails with kHostErrNoTask without
// HostTaskBegin.
[[nodiscard]] HostStatus HostTaskPrepare(uint16_t flags);
[[nodiscard]] HostStatus HostTaskReady();
// Ends the task: deletes its status lines, restores the signal handlers.
void HostTaskEnd();

// The server's stop word: nonzero once the server (a signal) asked the
// task to stop. Tests may write it to fake the server's request.
volatile std::sig_atomic_t* HostTerminateFlag();

// Pauses for `units` milliseconds of os::CurrentClock(), ending early when
// the stop word becomes nonzero. Gives 0.
HostStatus HostDelay(uint32_t units);

// Status lines: one per task, shown by `kivra show tasks` as "name  text".
// A status line is a small file under <Directory>/.tasks/, replaced
// atomically. Without a data directory the lines live in memory only.
[[nodiscard]] HostStatus HostCreateStatusLine(std::string_view name, HostHandle* line);
HostStatus HostSetStatusText(HostHandle line, std::string_view text);
HostStatus HostDeleteStatusLine(HostHandle line);

// Writes one line "YYYY-MM-DD HH:MM:SS  text" to standard output and
// appends it to <Directory>/kivra.log (one write, O_APPEND, the file opened
// for each line: a log renamed away is followed by a new one at once). The
// text is message `number` of `module` formatted with `arg`
// (HostFormatText); a nonzero `extra` status appends ": " and the host's
// text for it. A message that is not registered logs its number instead.
//
// When standard output is the journal (JOURNAL_STREAM names it, as systemd
// sets it for a service), the line on standard output is "<N>text": the
// level N (the message's, from its string table) without the time stamp,
// which the journal keeps itself. kivra.log's line is the same either way.
HostStatus HostLogMessage(uint16_t number, uint16_t module, HostStatus extra,
                          std::string_view arg);
// The same, with `detail` (when not empty) appended after ": ", after the
// additional status's text: the cause of a failure in words that no status
// number carries ("COM1 -> /dev/ttyS0: Permission denied").
HostStatus HostLogMessageDetail(uint16_t number, uint16_t module, HostStatus extra,
                                std::string_view arg, std::string_view detail);
// The same for a text that is not in a string table, at level info or at
// the level given.
HostStatus HostLogText(std::string_view text);
HostStatus HostLogTextAt(HostLogLevel level, std::string_view text);

// Registers (or replaces) the numbered string table of a module. The texts
// must stay alive as long as the host runs (string literals do).
void HostRegisterStrings(uint16_t module, std::span<const HostString> strings);

// The level of text `number` of `module` (info when it has none).
HostLogLevel HostStringLevel(uint16_t module, uint16_t number);

// Copies text `number` of `module` into buffer. Gives its length, 0 when
// there is no such text (the buffer then holds "").
uint16_t HostLoadString(uint16_t module, uint16_t number, char* buffer, uint16_t size);

// Formats `format` into buffer: each "%s" takes the next argument (an
// empty text once they are used up), "%%" gives "%", anything else is
// copied. Gives the length written (at most size-1).
uint16_t HostFormatText(char* buffer, uint16_t size, std::string_view format,
                        std::span<const std::string_view> args);

// The running server's full name ("ServerName" of the ini, such as
// "CN=Hub/O=Org"). kHostErrNoIni or kHostErrNoServerName when unknown.
[[nodiscard]] HostStatus HostGetServerName(char* buffer, uint16_t size);

// The value of an ini variable (name compared ignoring case). Gives its
// length; 0 when the variable is missing or empty, or there is no ini.
uint16_t HostGetIniString(std::string_view name, char* buffer, uint16_t size);

// Sets an ini variable: rewrites the file atomically (temporary file,
// fsync, rename), keeping every other line and the order; a new variable
// is appended. Names or values holding a line break are refused.
[[nodiscard]] HostStatus HostSetIniString(std::string_view name, std::string_view value);

// ---------------------------------------------------------------- time

// The current local time.
void HostCurrentTime(HostTimeDate* now);
// Negative, 0 or positive as a is earlier than, equal to or later than b.
int HostCompareTime(const HostTimeDate& a, const HostTimeDate& b);
// Moves a time on by `hundredths` (negative: back), carrying into days.
void HostAdjustTime(HostTimeDate* time, int64_t hundredths);

// ---------------------------------------------------------------- memory

// Memory handles: blocks the host gives out (view entries, message lists)
// or a caller takes. The caller frees each one with HostFreeMemory.
[[nodiscard]] HostStatus HostAllocMemory(uint32_t size, HostHandle* block);
// The block's address (nullptr for an unknown handle). Locks nest.
void* HostLockMemory(HostHandle block);
HostStatus HostUnlockMemory(HostHandle block);
// Frees a block, locked or not; the address is invalid afterwards.
HostStatus HostFreeMemory(HostHandle block);
// The size of a block in bytes (0 for an unknown handle).
uint32_t HostMemorySize(HostHandle block);

// ---------------------------------------------------------------- databases

// Opens an existing database. 259 when it does not exist, kHostErrNotDatabase
// when the file is not a database or is damaged.
[[nodiscard]] HostStatus HostOpenDatabase(std::string_view path, HostHandle* db);
HostStatus HostCloseDatabase(HostHandle db);
// Creates a new, empty database of class `db_class` (kHostDatabaseClass).
// Options 0 and 1 are accepted and create the same; an existing file gives
// kHostErrFileExists and is left alone.
[[nodiscard]] HostStatus HostCreateDatabase(std::string_view path, uint16_t db_class,
                                            uint16_t options);
// Deletes a database file (it must not be open in this process).
[[nodiscard]] HostStatus HostDeleteDatabase(std::string_view path);

// The build number of the host software: "KivraBuild" of the ini when set,
// else kHostDefaultBuild.
inline constexpr uint16_t kHostDefaultBuild = 166;
[[nodiscard]] HostStatus HostGetBuildNumber(HostHandle db, uint16_t* build);

// The time of the last change to the database's documents (creating,
// updating or deleting a document; design changes do not count).
[[nodiscard]] HostStatus HostDatabaseModifiedTime(HostHandle db, HostTimeDate* data_modified);

[[nodiscard]] HostStatus HostGetDatabaseIdentity(HostHandle db, HostDatabaseIdentity* identity);
[[nodiscard]] HostStatus HostGetDatabaseStamp(HostHandle db, HostDatabaseStamp* stamp);

// The header is a text of at most 129 characters: the title on its first
// line and, when the design comes from a template, "\nTemplate=NAME".
// Get copies it into buffer; Set replaces the title and keeps the rest.
[[nodiscard]] HostStatus HostGetDatabaseHeader(HostHandle db, char* buffer, uint16_t size);
[[nodiscard]] HostStatus HostSetDatabaseHeader(HostHandle db, std::string_view title);

// Copies every design element of `templ` (the source, second) into `db`
// (the target, first), replacing elements of
// the same name and keeping the others. A nonempty `template_name` is
// recorded as the header's template. Level: 2 (any value gives the same).
// One transaction: all of it is stored, or nothing.
[[nodiscard]] HostStatus HostApplyTemplate(HostHandle db, HostHandle templ,
                                           std::string_view template_name, uint16_t level);

// Copies the notes of `source` (first) whose class is in `class_mask` and whose
// last change is not later than `until` (all one bits: every note) into
// `target`. Design elements replace those of the same name; documents are
// added as new documents with their parents remapped. One transaction.
[[nodiscard]] HostStatus HostCopyDatabaseContents(HostHandle source, HostHandle target,
                                                  const HostTimeDate& until,
                                                  uint16_t class_mask);

// ---------------------------------------------------------------- batches

// Every write (HostUpdateDocument, HostDeleteDocument, HostCopyDocument,
// the template copies) is durable when it returns: it waits for the disk.
// A batch groups the writes to one database that follow it into one
// transaction, made durable together by HostCommitBatch, with one wait for
// the disk in all: "these writes, then make them durable, before I tell
// anyone". Each write inside stays all or nothing (a failed one is undone
// alone and the batch goes on); other connections see none of them until
// the commit; HostAbortBatch, closing the database, or the process's end
// undoes them all. While a batch is open other writers of the file wait
// (up to 15 s, then 263): keep it to a run of writes, never across a wait
// for a peer. A second HostBeginBatch on the same database, or a commit or
// abort without one, gives kHostErrBadArgument. A commit that gives 263
// (readers kept the file) leaves the batch open: commit again or abort; any
// other failure has undone the batch. A view opened inside a batch shows
// the batch's writes and is not kept for later opens.
[[nodiscard]] HostStatus HostBeginBatch(HostHandle db);
[[nodiscard]] HostStatus HostCommitBatch(HostHandle db);
HostStatus HostAbortBatch(HostHandle db);

// ---------------------------------------------------------------- views

// Finds a design element (form, view, other) by name, ignoring case;
// aliases after "|" count too. 1028 when there is none.
[[nodiscard]] HostStatus HostFindView(HostHandle db, std::string_view name, DocumentId* id);

// Opens a view over `db` (options 0). The view shows the documents as they
// are now, whoever wrote them, and stays as it is while it is open (a
// snapshot; a later open shows later changes). The process keeps each
// view's entries between opens and brings them up to date from what
// changed (doc/host_store.md), so an open costs O(log n) per document
// changed since the last one, and reading an entry O(log n).
// kHostErrNotView when `view_id` is another design element.
[[nodiscard]] HostStatus HostOpenView(HostHandle db, DocumentId view_id, uint16_t options,
                                      HostHandle* view);
HostStatus HostCloseView(HostHandle view);

// Moves the position `skip_count` steps with `skip_mode` (kNav...), then
// returns up to `return_count` entries starting there, stepping with
// `return_mode`. From the start (entry 0) a first step in any mode reaches
// the first main-level entry (kNavFirstChild: nothing); with no move from
// the start the entries begin with that first step. kNavCurrentMain goes to
// the main-level entry above the current one and stays there. A move that
// finds no entry returns nothing and leaves the position as it was. On return the
// position is at the last entry returned, and *buffer is a new memory
// handle (the caller frees it) of DocumentIds (kReadIds) or HostViewEntry
// records (kReadIds | kReadLevels), *count of them. When nothing is
// returned *buffer is 0, *count 0 and the status 0.
[[nodiscard]] HostStatus HostReadViewEntries(HostHandle view, HostViewPosition* position,
                                             uint16_t skip_mode, uint32_t skip_count,
                                             uint16_t return_mode, uint32_t return_count,
                                             uint32_t read_mask, HostHandle* buffer,
                                             uint32_t* count);

// Finds the first entry whose first sort key equals `key` (the view must
// be sorted). kFindCaseInsensitive compares ignoring case, 0 exactly. Sets
// the position to that entry and *matches to the number of equal keys;
// 1028 when there is none. O(log n) and the number of matches.
[[nodiscard]] HostStatus HostFindViewKey(HostHandle view, std::string_view key, uint16_t options,
                                         HostViewPosition* position, uint32_t* matches);

// ---------------------------------------------------------------- documents

// Opens a document (any note) of an open database; options are accepted
// and ignored. kHostErrNoSuchDocument when there is none.
[[nodiscard]] HostStatus HostOpenDocument(HostHandle db, DocumentId id, uint16_t options,
                                          HostHandle* doc);
// A new, empty document of `db`; it is stored by HostUpdateDocument.
[[nodiscard]] HostStatus HostCreateDocument(HostHandle db, HostHandle* doc);
// Writes the document in one transaction (the old or the new document is
// stored, never half of one). Options are accepted and ignored.
[[nodiscard]] HostStatus HostUpdateDocument(HostHandle doc, uint16_t options);
// Releases the handle; changes not written by HostUpdateDocument are lost.
HostStatus HostCloseDocument(HostHandle doc);
// Deletes a note and its responses (options accepted and ignored).
[[nodiscard]] HostStatus HostDeleteDocument(HostHandle db, DocumentId id, uint16_t options);
// Copies note `source_id` of `source` into `target` as a new note; gives
// its id. The stamps and identities are those the caller read from the two
// databases; a mismatch with the databases gives kHostErrBadArgument.
[[nodiscard]] HostStatus HostCopyDocument(HostHandle source, const HostDatabaseStamp& source_stamp,
                                          const HostDatabaseIdentity& source_identity,
                                          DocumentId source_id, HostHandle target,
                                          const HostDatabaseStamp& target_stamp,
                                          const HostDatabaseIdentity& target_identity,
                                          DocumentId* new_id, uint16_t flags, uint16_t reserved);

// Makes the document a response to `parent` (0: a main document); stored
// by HostUpdateDocument. A parent that is no document of the same database
// gives kHostErrNoSuchDocument.
[[nodiscard]] HostStatus HostSetDocumentParent(HostHandle doc, DocumentId parent);
// The main document of a response (0 for a main document or bad handle).
DocumentId HostGetDocumentParent(HostHandle doc);

// The id of an open document (0 for a new one not yet written).
DocumentId HostDocumentId(HostHandle doc);

// 0 when the document has the item (name ignoring case), else 546.
HostStatus HostItemIsPresent(HostHandle doc, std::string_view name);
// The names of the document's items, in the order they were set.
[[nodiscard]] HostStatus HostListItems(HostHandle doc, std::vector<std::string>* names);
// Copies the item's text (a list: its values joined by ";", a number: its
// shortest text) into buffer; gives the length, 0 when absent.
uint16_t HostGetItemText(HostHandle doc, std::string_view name, char* buffer, uint16_t size);
// The item as a number (a text is parsed); `default_value` when absent or
// not a number. Fractions are cut toward zero; out of range saturates.
int32_t HostGetItemNumber(HostHandle doc, std::string_view name, int32_t default_value);
// The item as a time; kHostErrItemNotFound when absent or of another type.
[[nodiscard]] HostStatus HostGetItemTime(HostHandle doc, std::string_view name,
                                         HostTimeDate* time);
// Set an item, replacing any item of that name (summary flag set).
HostStatus HostSetItemText(HostHandle doc, std::string_view name, std::string_view text);
HostStatus HostSetItemNumber(HostHandle doc, std::string_view name, double number);
HostStatus HostSetItemTime(HostHandle doc, std::string_view name, const HostTimeDate& time);

#include "host/host_mail.h"

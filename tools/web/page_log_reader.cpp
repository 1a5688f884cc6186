/*
 * Reads delivered pages, modem call traces and daily summaries from the page log. SQL over the
 * items table, where the rows of one document share a note, finds the document ids, and
 * store_->Read loads the documents. Collect returns thin rows with little more than id and time,
 * and Complete fills in those the caller picks. The public queries hold a ReadTransaction,
 * declared ahead of their statements so that these are finished before it commits. ReadTrace masks
 * the text of a trace before it hands it on.
 */
#include "tools/web/page_log_reader.h"

#include <sqlite3.h>

#include <variant>

#include "host/internal/sqlite_util.h"
#include "host/internal/time_convert.h"
#include "os/path.h"
#include "tools/web/time_text.h"

namespace web {
namespace {

using host::sqlite::Stmt;

// An hour is 3,600 seconds of 100 ticks, ten minutes are 600 seconds.
constexpr int64_t kHour = 360'000;        // hundredths
constexpr int64_t kTenMinutes = 60'000;

// One read transaction around several queries, so that a count and its rows
// see the same log; it ends (and lets writers in) when the call returns.
class ReadTransaction {
 public:
  // Autocommit is off while a transaction is open on the connection. SQLite does not nest BEGIN,
  // so inside an open transaction this object neither begins nor ends one and leaves the commit to
  // the owner.
  explicit ReadTransaction(sqlite3* db) : db_(db), own_(sqlite3_get_autocommit(db) != 0) {
    if (own_) status_ = host::sqlite::Exec(db, "BEGIN");
  }
  ~ReadTransaction() {
    // Skipped when BEGIN failed, since there is then nothing of this object's to commit.
    if (own_ && status_ == kHostOk) host::sqlite::Exec(db_, "COMMIT");
  }
  // A copy would commit the same transaction a second time.
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  HostStatus status() const { return status_; }

 private:
  sqlite3* db_;
  bool own_;
  HostStatus status_ = kHostOk;
};

using Bind = std::variant<int64_t, std::string>;

// Placeholders are matched by position, so whoever appends a "?" to sql must append its value to
// binds in the same order.
struct Query {
  std::string sql;
  std::vector<Bind> binds;
};

void BindAll(Stmt& s, const std::vector<Bind>& binds) {
  // SQLite counts parameters from 1.
  int i = 1;
  for (const Bind& b : binds) {
    if (const int64_t* n = std::get_if<int64_t>(&b)) s.Bind(i++, *n);
    else s.Bind(i++, std::string_view(std::get<std::string>(b)));
  }
}

// The documents of the form that pass the filter: FROM ... WHERE ..., to
// be completed by a select list and an order. With `dated` (or a day to
// match) the time item joins as "d".
Query Documents(const char* form, const char* date_item, const PageFilter& filter, bool dated) {
  Query q;
  q.sql = " FROM items f";
  // The left join keeps a document that has no time item. With a day in the filter such a document
  // still drops out, because its d.value is NULL and BETWEEN is then not true.
  if (dated || filter.day) {
    q.sql += std::string(" LEFT JOIN items d ON d.note = f.note AND d.fold = '") + date_item + "'";
  }
  q.sql += " WHERE f.fold = 'form' AND f.value = ? COLLATE NOCASE";
  q.binds.emplace_back(std::string(form));
  // BETWEEN includes both ends, hence the minus one: day 2 runs from 2 * kTicksPerDay to 3 *
  // kTicksPerDay - 1, and midnight belongs to the new day alone.
  if (filter.day) {
    q.sql += " AND d.value BETWEEN ? AND ?";
    q.binds.emplace_back(*filter.day * kTicksPerDay);
    q.binds.emplace_back(*filter.day * kTicksPerDay + kTicksPerDay - 1);
  }
  // EXISTS and not a join, so a document with several matching items is still counted and listed
  // once. The fold and the test become part of the SQL and must be literals from this code; the
  // value from the filter is bound.
  auto item = [&q](const char* fold, const char* test, const std::string& value) {
    q.sql += std::string(" AND EXISTS (SELECT 1 FROM items i WHERE i.note = f.note AND i.fold = '") +
             fold + "' AND " + test + ")";
    q.binds.emplace_back(value);
  };
  // The service matches in any letter case, the PIN exactly, and the sender as a part of the name.
  if (!filter.service.empty()) item("pagemessagedomain", "i.value = ? COLLATE NOCASE", filter.service);
  if (!filter.pin.empty()) item("pagemessagepin", "i.value = ?", filter.pin);
  // lower() folds ASCII only, as the other sources compare.
  if (!filter.sender.empty())
    item("pagemessageorigin", "instr(lower(i.value), lower(?)) > 0", filter.sender);
  return q;
}

std::optional<int64_t> TimeOf(const host::Item* item) {
  if (item == nullptr || item->type != host::ItemType::kTime) return std::nullopt;
  return host::TimeKey(item->time);
}

std::string TextOf(const host::Note& note, std::string_view name) {
  const host::Item* item = note.Find(name);
  return item == nullptr ? std::string() : item->AsText();
}

// An absent item and one that gives no number both count as 0.
double NumberOf(const host::Note& note, std::string_view name) {
  const host::Item* item = note.Find(name);
  return item == nullptr ? 0 : item->AsNumber().value_or(0);
}

// The documents of a query, in its order.
HostStatus Ids(sqlite3* db, const Query& q, std::vector<DocumentId>* ids) {
  // Ids are appended, so the caller passes an empty list. After an error it may hold the ids read
  // up to then.
  Stmt s(db, q.sql.c_str());
  if (!s.ok()) return host::StatusOfSqlite(s.prepare_rc());
  BindAll(s, q.binds);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) ids->push_back(static_cast<DocumentId>(s.Int(0)));
  return rc == SQLITE_DONE ? kHostOk : host::StatusOfSqlite(rc);
}

}  // namespace

std::optional<PageRow> PageLogReader::RowOf(const host::Note& note) {
  if (!os::EqualsIgnoreCase(TextOf(note, "Form"), kFormMessageLog)) return std::nullopt;
  PageRow row;
  row.source = RowSource::kPageLog;
  row.id = note.id;
  // A page without a usable time gets 0, which TraceOfPage takes as unknown.
  row.when = TimeOf(note.Find("PageMessageDate")).value_or(0);
  row.domain = TextOf(note, "PageMessageDomain");
  row.pin = TextOf(note, "PageMessagePIN");
  row.sender = TextOf(note, "PageMessageOrigin");
  row.subject = TextOf(note, "PageMessageSubject");
  if (const host::Item* length = note.Find("PageMessageLength")) row.length = length->AsNumber();
  if (const host::Item* part = note.Find("PageMessagePart")) {
    double n = part->AsNumber().value_or(0);
    // The range is tested on the double, because converting one that does not fit into 16 bits is
    // undefined. Part 2 is kept; 0 and 70000 leave the row without a part.
    if (n >= 1 && n <= 0xFFFF) row.part = static_cast<uint16_t>(n);
  }
  row.outcome = Outcome::kDelivered;
  return row;
}

HostStatus PageLogReader::Collect(const PageFilter& filter, size_t limit,
                                  std::vector<PageRow>* rows, size_t* total) {
  rows->clear();
  *total = 0;
  // Only pages the company accepted have a document today.
  if (filter.outcome && *filter.outcome != Outcome::kDelivered) return kHostOk;
  ReadTransaction transaction(store_->raw());
  if (transaction.status() != kHostOk) return transaction.status();
  {
    // Counting needs no time item, so the join is left out unless a day has to match.
    Query q = Documents(kFormMessageLog, "pagemessagedate", filter, false);
    Stmt count(store_->raw(), ("SELECT count(*)" + q.sql).c_str());
    if (!count.ok()) return host::StatusOfSqlite(count.prepare_rc());
    BindAll(count, q.binds);
    int rc = count.Step();
    if (rc != SQLITE_ROW) return host::StatusOfSqlite(rc);
    *total = static_cast<size_t>(count.Int(0));
  }
  Query q = Documents(kFormMessageLog, "pagemessagedate", filter, true);
  // Documents begins its text with " FROM", so the select list goes in front. LIMIT holds the last
  // "?", and its value is therefore bound last. The order by note puts the documents with the
  // highest ids first.
  q.sql = "SELECT f.note, d.type, d.value" + q.sql + " ORDER BY f.note DESC LIMIT ?";
  q.binds.emplace_back(static_cast<int64_t>(limit));
  Stmt s(store_->raw(), q.sql.c_str());
  if (!s.ok()) return host::StatusOfSqlite(s.prepare_rc());
  BindAll(s, q.binds);
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    PageRow row;
    row.source = RowSource::kPageLog;
    row.id = static_cast<DocumentId>(s.Int(0));
    // The joined value counts as a time only under the time type; otherwise the row keeps its
    // default.
    if (s.Int(1) == static_cast<int64_t>(host::ItemType::kTime)) row.when = s.Int(2);
    row.outcome = Outcome::kDelivered;
    rows->push_back(std::move(row));
  }
  return rc == SQLITE_DONE ? kHostOk : host::StatusOfSqlite(rc);
}

// Replaces the rows in place. Their ids are read as documents of this store, so rows of another
// source must not be passed in.
HostStatus PageLogReader::Complete(const std::vector<PageRow*>& rows) {
  ReadTransaction transaction(store_->raw());
  if (transaction.status() != kHostOk) return transaction.status();
  for (PageRow* row : rows) {
    host::Note note;
    HostStatus s = store_->Read(row->id, &note);
    // The document may have gone since Collect, whose transaction has ended. Its row stays thin
    // and the others are still filled in.
    if (s == kHostErrNoSuchDocument) continue;
    if (s != kHostOk) return s;
    // A document that no longer has the page form leaves its row as it was.
    if (std::optional<PageRow> full = RowOf(note)) *row = std::move(*full);
  }
  return kHostOk;
}

HostStatus PageLogReader::ReadDocument(DocumentId id, host::Note* note) {
  ReadTransaction transaction(store_->raw());
  if (transaction.status() != kHostOk) return transaction.status();
  HostStatus s = store_->Read(id, note);
  // An id of another note class is reported like a missing one, although the note has been filled
  // by then.
  if (s == kHostOk && note->note_class != kNoteClassDocument) return kHostErrNoSuchDocument;
  return s;
}

// Newest means the highest id, not the latest time item. A service without a page gives kHostOk
// and an empty row.
HostStatus PageLogReader::LastDelivered(const std::string& domain, std::optional<PageRow>* row) {
  row->reset();
  PageFilter filter;
  filter.service = domain;
  ReadTransaction transaction(store_->raw());
  if (transaction.status() != kHostOk) return transaction.status();
  Query q = Documents(kFormMessageLog, "pagemessagedate", filter, false);
  q.sql = "SELECT f.note" + q.sql + " ORDER BY f.note DESC LIMIT 1";
  std::vector<DocumentId> ids;
  if (HostStatus s = Ids(store_->raw(), q, &ids); s != kHostOk) return s;
  if (ids.empty()) return kHostOk;
  host::Note note;
  if (HostStatus s = store_->Read(ids[0], &note); s != kHostOk) return s;
  *row = RowOf(note);
  return kHostOk;
}

// Opens no transaction of its own; the two callers hold one, so the id they found and the document
// read here come from the same state of the log.
HostStatus PageLogReader::ReadTrace(DocumentId id, std::optional<CallTrace>* trace) {
  host::Note note;
  if (HostStatus s = store_->Read(id, &note); s != kHostOk) return s;
  *trace = CallTrace{id, TimeOf(note.Find("PageModemDate")).value_or(0),
                     MaskSecrets(TextOf(note, "PageModemText"))};
  return kHostOk;
}

HostStatus PageLogReader::TraceOfPage(const PageRow& page, std::optional<CallTrace>* trace) {
  trace->reset();
  ReadTransaction transaction(store_->raw());
  if (transaction.status() != kHostOk) return transaction.status();
  // The trace is stored when the call closes, after the documents of the
  // pages it delivered: the first one written after the page is its call's.
  Query q;
  // Ordered by id with a limit of 1, so one candidate is tested; if it fails the checks below, no
  // later trace is tried.
  q.sql = "SELECT f.note FROM items f WHERE f.fold = 'form' AND f.value = ? COLLATE NOCASE"
          " AND f.note > ? ORDER BY f.note LIMIT 1";
  q.binds = {std::string(kFormModemLog), static_cast<int64_t>(page.id)};
  std::vector<DocumentId> ids;
  if (HostStatus s = Ids(store_->raw(), q, &ids); s != kHostOk) return s;
  if (ids.empty()) return kHostOk;
  std::optional<CallTrace> found;
  if (HostStatus s = ReadTrace(ids[0], &found); s != kHostOk) return s;
  // A known page time demands a trace from the same moment up to one hour later: for a page at
  // 1,000,000 a trace at 1,360,000 passes and one at 1,360,001 does not.
  bool in_time = page.when == 0 || (found->when >= page.when && found->when - page.when <= kHour);
  // Nearness alone is no proof, so the trace must also contain the PIN. Without a match the result
  // stays empty and the status is still kHostOk.
  if (in_time && !page.pin.empty() && found->text.find(page.pin) != std::string::npos) {
    *trace = std::move(found);
  }
  return kHostOk;
}

HostStatus PageLogReader::TraceNear(int64_t when, std::optional<CallTrace>* trace) {
  trace->reset();
  ReadTransaction transaction(store_->raw());
  if (transaction.status() != kHostOk) return transaction.status();
  // SQLite keeps the written order of tables around CROSS JOIN, so the time items stay the outer
  // loop and the form is looked up for those in range.
  Query q;
  // Driven by the time items (one per call), not by every document's form.
  q.sql = "SELECT f.note FROM items d CROSS JOIN items f ON f.note = d.note AND f.fold = 'form'"
          " WHERE d.fold = 'pagemodemdate' AND d.value BETWEEN ? AND ?"
          " AND f.value = ? COLLATE NOCASE ORDER BY abs(d.value - ?), f.note LIMIT 1";
  // The last value is the centre for the distance. For 500,000 the range is 440,000 to 560,000,
  // and of traces at 470,000 and 520,000 the second wins; at equal distance the lower id does.
  q.binds = {when - kTenMinutes, when + kTenMinutes, std::string(kFormModemLog), when};
  std::vector<DocumentId> ids;
  if (HostStatus s = Ids(store_->raw(), q, &ids); s != kHostOk) return s;
  if (ids.empty()) return kHostOk;
  return ReadTrace(ids[0], trace);
}

HostStatus PageLogReader::Summaries(int64_t first_day, int64_t last_day,
                                    std::vector<DailySummary>* summaries) {
  summaries->clear();
  ReadTransaction transaction(store_->raw());
  if (transaction.status() != kHostOk) return transaction.status();
  Query q;
  // Driven by the time items (one per summary), not by every document's form.
  q.sql = "SELECT f.note FROM items d CROSS JOIN items f ON f.note = d.note AND f.fold = 'form'"
          " WHERE d.fold = 'pagesummarydate' AND d.value BETWEEN ? AND ?"
          " AND f.value = ? COLLATE NOCASE ORDER BY d.value, f.note";
  // Both days are included whole, so the same number for first and last asks for one full day.
  q.binds = {first_day * kTicksPerDay, last_day * kTicksPerDay + kTicksPerDay - 1,
             std::string(kFormSummaryLog)};
  std::vector<DocumentId> ids;
  if (HostStatus s = Ids(store_->raw(), q, &ids); s != kHostOk) return s;
  for (DocumentId id : ids) {
    host::Note note;
    // The ids come from the same transaction, so a document missing here is an error and is not
    // skipped. The summaries read before it stay in the list.
    if (HostStatus s = store_->Read(id, &note); s != kHostOk) return s;
    DailySummary d;
    d.when = TimeOf(note.Find("PageSummaryDate")).value_or(0);
    d.domain = TextOf(note, "PageSummaryDomain");
    d.calls = NumberOf(note, "PageSummaryCalls");
    d.messages = NumberOf(note, "PageSummaryMessages");
    d.recipients = NumberOf(note, "PageSummaryRecipients");
    d.successes = NumberOf(note, "PageSummarySuccesses");
    d.bytes = NumberOf(note, "PageSummaryBytes");
    d.failures = NumberOf(note, "PageSummaryFailures");
    summaries->push_back(std::move(d));
  }
  return kHostOk;
}

// Overwrites secrets with one "*" per character, so the length and all positions stay valid while
// the search goes on in the same text.
std::string MaskSecrets(std::string text) {
  // The trace writes a sent carriage return as the two characters "\r".
  constexpr std::string_view kLogin = "<ESC>PG1";
  constexpr size_t kLongestSecret = 64;
  for (size_t at = text.find(kLogin); at != std::string::npos; at = text.find(kLogin, at + 1)) {
    size_t from = at + kLogin.size();
    size_t end = text.find("\\r", from);
    // The limit of 64 keeps a login without its own return from blotting out the trace up to a
    // much later one. "<ESC>PG1ABC\r" becomes "<ESC>PG1***\r".
    if (end == std::string::npos || end - from > kLongestSecret) continue;
    for (size_t i = from; i < end; ++i) text[i] = '*';
  }
  constexpr std::string_view kCode = "securityCode=";
  for (size_t at = text.find(kCode); at != std::string::npos; at = text.find(kCode, at + 1)) {
    size_t quote = at + kCode.size();
    // The value may stand in either kind of quote and ends at the same kind: the inner apostrophe
    // of "a'b" does not end it, and all three characters are masked.
    if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) continue;
    size_t end = text.find(text[quote], quote + 1);
    if (end == std::string::npos) continue;
    for (size_t i = quote + 1; i < end; ++i) text[i] = '*';
  }
  return text;
}

}  // namespace web

// The gateway's page log (doc/page_log.md) as the status page reads it,
// through a read-only store: the pages the paging company accepted as rows
// of the page list, one page's document, the trace of its call, and the
// daily summaries. Queries go straight to the store's tables
// (doc/host_store.md) so that a page of the list costs the rows it shows,
// not the whole log; each public call is one short read transaction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/internal/store.h"
#include "tools/web/page_rows.h"

namespace web {

inline constexpr char kFormMessageLog[] = "Pager Message Log";
inline constexpr char kFormSummaryLog[] = "Pager Summary Log";
inline constexpr char kFormModemLog[] = "Pager Modem Log";

// One telephone call's trace ("Pager Modem Log").
struct CallTrace {
  DocumentId id = 0;
  int64_t when = 0;  // when the call ended
  std::string text;  // with secrets masked (MaskSecrets)
};

// One "Pager Summary Log" document.
struct DailySummary {
  int64_t when = 0;
  std::string domain;
  double calls = 0, messages = 0, recipients = 0, successes = 0, bytes = 0, failures = 0;
};

class PageLogReader : public PageSource {
 public:
  // Reads the page log through `store` (opened read-only; not owned).
  explicit PageLogReader(host::Store* store) : store_(store) {}

  // The rows come with their document and time only; Complete reads them.
  HostStatus Collect(const PageFilter& filter, size_t limit, std::vector<PageRow>* rows,
                     size_t* total) override;
  HostStatus Complete(const std::vector<PageRow*>& rows) override;
  std::string Name() const override { return "the page log"; }

  // The page log document `id` (any form), and its row when it is a page.
  [[nodiscard]] HostStatus ReadDocument(DocumentId id, host::Note* note);
  static std::optional<PageRow> RowOf(const host::Note& note);

  // The newest page delivered for the domain (ignoring case).
  [[nodiscard]] HostStatus LastDelivered(const std::string& domain, std::optional<PageRow>* row);

  // The trace of the call that delivered a page: the first call trace
  // written after the page's document that ended within an hour of it and
  // holds its PIN. Nothing when that call was not traced.
  [[nodiscard]] HostStatus TraceOfPage(const PageRow& page, std::optional<CallTrace>* trace);
  // The call trace that ended nearest to `when`, within ten minutes.
  [[nodiscard]] HostStatus TraceNear(int64_t when, std::optional<CallTrace>* trace);

  // The summaries posted on the days first_day to last_day (Julian days).
  [[nodiscard]] HostStatus Summaries(int64_t first_day, int64_t last_day,
                                     std::vector<DailySummary>* summaries);

 private:
  HostStatus ReadTrace(DocumentId id, std::optional<CallTrace>* trace);

  host::Store* store_;
};

// The trace with the passwords it may show masked as the gateway masks
// them: the TAP login's password (after "<ESC>PG1", up to the "\r") and a
// WCTP securityCode. A trace the gateway wrote has them masked already.
std::string MaskSecrets(std::string text);

}  // namespace web

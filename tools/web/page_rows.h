// The rows of the page list and where they come from. A row is one page to
// one pager: delivered (a "Pager Message Log" document of the page log),
// refused or failed (the gateway's log line of a page not sent), or waiting
// (a recipient still in a service's mail file). Each source gives its rows
// newest first; ListPages merges them and cuts out one page of the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"

namespace web {

enum class Outcome { kDelivered, kRefused, kFailed, kWaiting };

// "delivered", "refused", "failed", "waiting".
std::string_view OutcomeWord(Outcome outcome);
std::optional<Outcome> ParseOutcome(std::string_view word);

enum class RowSource { kPageLog, kServerLog, kMailFile };

struct PageRow {
  RowSource source = RowSource::kPageLog;
  int64_t when = 0;        // time key; 0 when unknown
  DocumentId id = 0;       // page log: the document; mail file: the message
  uint64_t offset = 0;     // server log: where the line starts in kivra.log
  uint16_t recipient = 0;  // mail file: the recipient's index in the message
  std::string domain;      // the service's pager domain ("" when unknown)
  std::string pin;
  std::string sender;
  std::string subject;
  std::optional<double> length;  // characters of the page text
  uint16_t part = 0;   // page log: the part of a text sent in numbered parts, from 1; 0: whole
  Outcome outcome = Outcome::kDelivered;
  std::string reason;  // refused, failed: why; waiting: what it waits for
  std::string detail;  // what else the gateway logged about it
  std::optional<int64_t> next_attempt;  // waiting for a retry: when
};

// What the list is asked for; an empty text or absent value matches all.
struct PageFilter {
  std::optional<int64_t> day;  // Julian day of the row's time
  std::string service;         // equal to the domain, ignoring case
  std::string pin;             // equal
  std::string sender;          // contained in the sender, ignoring case
  std::optional<Outcome> outcome;

  bool Matches(const PageRow& row) const;
};

class PageSource {
 public:
  virtual ~PageSource() = default;
  // The first `limit` rows that match, newest first, into *rows, and how
  // many match in all into *total. A status other than 0 when the source
  // could not be read (the list then says so and shows the others).
  [[nodiscard]] virtual HostStatus Collect(const PageFilter& filter, size_t limit,
                                           std::vector<PageRow>* rows, size_t* total) = 0;
  // What the source is, for a message about it ("the page log").
  virtual std::string Name() const = 0;
  // Completes rows that Collect gave with their time and key only (a
  // source whose rows cost a read each), once the page they are on is
  // known. A row that cannot be completed is left as it is.
  virtual HostStatus Complete(const std::vector<PageRow*>& rows) {
    (void)rows;
    return 0;
  }
};

struct PageList {
  std::vector<PageRow> rows;  // rows offset .. offset + limit - 1
  size_t total = 0;
  std::vector<std::string> unreadable;  // sources that gave a status, with it
};

// Rows offset to offset + limit - 1 of all sources' matches merged newest
// first (equal times: the first source first), completed. Costs
// offset + limit keys of each source and `limit` whole rows, never the
// whole log.
PageList ListPages(const std::vector<PageSource*>& sources, const PageFilter& filter,
                   size_t offset, size_t limit);

}  // namespace web

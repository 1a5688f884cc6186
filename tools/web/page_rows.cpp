/*
 * Decides which rows a filter lets through and builds one page of the list from several sources.
 * ListPages asks each source for its newest matches, merges them by time, cuts out the rows asked
 * for and only then has the sources complete them. A source that fails is named in the result
 * while the others are still shown.
 */
#include "tools/web/page_rows.h"

#include <algorithm>
#include <utility>

#include "tools/web/time_text.h"
#include "tools/kivra/cli.h"

namespace web {
namespace {

// Folds ASCII letters only; other bytes compare as they are, whatever the locale.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

bool ContainsFolded(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
           return Fold(x) == Fold(y);
         }) != text.end();
}

}  // namespace

std::string_view OutcomeWord(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDelivered: return "delivered";
    case Outcome::kRefused: return "refused";
    case Outcome::kFailed: return "failed";
    case Outcome::kWaiting: return "waiting";
  }
  return "";
}

std::optional<Outcome> ParseOutcome(std::string_view word) {
  for (Outcome o : {Outcome::kDelivered, Outcome::kRefused, Outcome::kFailed, Outcome::kWaiting}) {
    if (OutcomeWord(o) == word) return o;
  }
  return std::nullopt;
}

bool PageFilter::Matches(const PageRow& row) const {
  // The time counts ticks from the start of Julian day 0, so whole days are left after the
  // division.
  if (day && row.when / kTicksPerDay != *day) return false;
  if (!service.empty() && !EqualFolded(row.domain, service)) return false;
  if (!pin.empty() && row.pin != pin) return false;
  if (!sender.empty() && !ContainsFolded(row.sender, sender)) return false;
  if (outcome && row.outcome != *outcome) return false;
  return true;
}

PageList ListPages(const std::vector<PageSource*>& sources, const PageFilter& filter,
                   size_t offset, size_t limit) {
  PageList list;
  struct Sourced {
    size_t source;
    PageRow row;
  };
  std::vector<Sourced> merged;
  for (size_t s = 0; s < sources.size(); ++s) {
    std::vector<PageRow> rows;
    size_t total = 0;
    // One source may hold every row up to the end of the page, so each is asked for offset + limit
    // rows. For offset 3 and limit 3 that is six.
    HostStatus status = sources[s]->Collect(filter, offset + limit, &rows, &total);
    if (status != 0) {
      list.unreadable.push_back(sources[s]->Name() + ": " + kivra::StatusText(status));
      continue;
    }
    list.total += total;
    // Each source is newest first (the page log in the order it was written,
    // which the clock may not always follow): a plain two-way merge that
    // keeps each source's own order, and of equal times the earlier source.
    std::vector<Sourced> both;
    both.reserve(merged.size() + rows.size());
    size_t a = 0, b = 0;
    while (a < merged.size() || b < rows.size()) {
      if (a == merged.size() || (b < rows.size() && rows[b].when > merged[a].row.when)) {
        both.push_back({s, std::move(rows[b++])});
      } else {
        both.push_back(std::move(merged[a++]));
      }
    }
    merged = std::move(both);
    if (merged.size() > offset + limit) merged.resize(offset + limit);
  }
  // Past the last row the page is empty, but the total is still right.
  if (offset >= merged.size()) return list;
  merged.erase(merged.begin(), merged.begin() + static_cast<long>(offset));
  for (size_t s = 0; s < sources.size(); ++s) {
    // These pointers lead into merged, which must not grow or shrink until Complete has returned.
    std::vector<PageRow*> rows;
    for (Sourced& m : merged) {
      if (m.source == s) rows.push_back(&m.row);
    }
    if (rows.empty()) continue;
    if (HostStatus status = sources[s]->Complete(rows); status != 0) {
      // The rows stay in the list as Collect gave them.
      list.unreadable.push_back(sources[s]->Name() + ": " + kivra::StatusText(status));
    }
  }
  for (Sourced& m : merged) list.rows.push_back(std::move(m.row));
  return list;
}

}  // namespace web

// The daily statistics: the services' "Pager Summary Log" documents as
// charts and as a table.
#include <map>

#include "host/host.h"
#include "os/path.h"
#include "tools/kivra/cli.h"
#include "tools/web/html.h"
#include "tools/web/layout.h"
#include "tools/web/site.h"
#include "tools/web/svg_chart.h"
#include "tools/web/time_text.h"

namespace web {
namespace {

// Answers the statistics page: daily summaries from the page log become two stacked bar charts and
// a table, for one or all services over a window of days ending today. Stats holds the site's
// mutex throughout, loads the data, checks the parameters and builds the filter form before it
// reads the summaries. One pass adds each accepted summary to three sets of totals: by day for the
// charts, by day and service for the rows, and overall for the footer. A bad day count answers
// 400; an unreadable log answers 200 with the form and the problem.
constexpr int kDayChoices[] = {7, 14, 30, 90, 365};
// Must be one of kDayChoices, or the form would open with no choice selected.
constexpr int kDefaultDays = 14;

// Goes through an integer because std::to_string would print the double 14 as 14.000000; a
// fraction is cut off, not rounded.
std::string Num(double v) { return std::to_string(static_cast<long long>(v)); }

struct Totals {
  double calls = 0, messages = 0, recipients = 0, successes = 0, bytes = 0, failures = 0;
  void Add(const DailySummary& s) {
    calls += s.calls;
    messages += s.messages;
    recipients += s.recipients;
    successes += s.successes;
    bytes += s.bytes;
    failures += s.failures;
  }
};

std::string NumberCells(const Totals& t) {
  std::string out;
  // Failures come before bytes here, unlike in Totals, to match the Not sent and Characters
  // headings that Stats writes.
  for (double v : {t.calls, t.messages, t.recipients, t.successes, t.failures, t.bytes}) {
    out += "<td class=\"num\">" + Num(v) + "</td>";
  }
  return out;
}

}  // namespace

Reply StatusSite::Stats(const Params& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  Context c = Load();
  int days = kDefaultDays;
  if (std::string text = Param(params, "days"); !text.empty()) {
    // Zero marks a text that matched no choice. The match is on the exact text, so 014 is refused
    // just like 3.
    days = 0;
    for (int d : kDayChoices) {
      if (text == std::to_string(d)) days = d;
    }
    if (days == 0) return {400, Frame("Statistics", "stats", Problem("Days must be one of 7, 14, 30, 90, 365."))};
  }
  std::string service = Param(params, "service");

  std::string body = "<h2>Statistics</h2><form class=\"filter\" method=\"get\" action=\"/stats\">"
                     "<label>Service <select name=\"service\"><option value=\"\">all</option>";
  for (const GatewaySettings& g : c.gateways) {
    for (const ServiceSettings& s : g.services) {
      body += "<option value=\"" + Escape(s.domain) + "\"" + (s.domain == service ? " selected" : "") +
              ">" + Escape(s.domain) + "</option>";
    }
  }
  body += "</select></label><label>Days <select name=\"days\">";
  for (int d : kDayChoices) {
    body += "<option" + std::string(d == days ? " selected" : "") + ">" + std::to_string(d) + "</option>";
  }
  body += "</select></label><button type=\"submit\">Show</button></form>";
  if (!c.page_log_error.empty()) return {200, Frame("Statistics", "stats", body + Problem(c.page_log_error))};

  HostTimeDate now{};
  HostCurrentTime(&now);
  // Both ends count: with 7 days and today as day 100, first is 94.
  const int64_t last = now.day, first = last - days + 1;
  std::vector<DailySummary> summaries;
  PageLogReader reader(c.page_log.get());
  if (HostStatus s = reader.Summaries(first, last, &summaries); s != kHostOk) {
    return {200, Frame("Statistics", "stats",
                       body + Problem("The page log cannot be read: " + kivra::StatusText(s)))};
  }
  std::vector<Totals> per_day(static_cast<size_t>(days));
  std::map<std::pair<int64_t, std::string>, Totals> per_service;
  Totals all;
  for (const DailySummary& s : summaries) {
    if (!service.empty() && !os::EqualsIgnoreCase(s.domain, service)) continue;
    int64_t day = s.when / kTicksPerDay;
    // Guards the index below: per_day has one slot for each day from first to last, so another day
    // would write outside the vector.
    if (day < first || day > last) continue;
    per_day[static_cast<size_t>(day - first)].Add(s);
    per_service[{day, s.domain}].Add(s);
    all.Add(s);
  }
  std::vector<std::string> columns;
  ChartSeries delivered{"delivered", "bar-delivered", {}}, failed{"not sent", "bar-failed", {}},
      bytes{"characters", "bar-bytes", {}};
  // Walks the calendar, not the summaries, so a day without any still gets a column, and every
  // series stays as long as columns.
  for (int64_t day = first; day <= last; ++day) {
    columns.push_back(DayText(day).substr(5));
    const Totals& t = per_day[static_cast<size_t>(day - first)];
    delivered.values.push_back(t.successes);
    failed.values.push_back(t.failures);
    bytes.values.push_back(t.bytes);
  }
  // Stays unescaped because StackedBarChart escapes its title.
  std::string scope = service.empty() ? "all services" : service;
  body += "<p class=\"muted\">From the daily summaries in " + Escape(c.page_log_name) +
          ": each service posts one at the first pass after 02:00 and one whenever the gateway "
          "stops, each counting since the one before; a day's numbers add up the summaries "
          "posted on it. A text sent in numbered parts counts as one page.</p><div class=\"stats\"><div>";
  // The summaries count recipients: a text sent in numbered parts is one.
  body += StackedBarChart("Pages per day, " + scope, columns, {delivered, failed});
  body += StackedBarChart("Characters paged per day, " + scope, columns, {bytes});
  body += "</div><table id=\"stats\"><thead><tr><th>Day</th><th>Service</th><th>Calls</th>"
          "<th>Messages</th><th>Recipients</th><th>Delivered</th><th>Not sent</th>"
          "<th>Characters</th></tr></thead><tbody>";
  // The map is sorted by day and then domain, so walking it backwards puts the newest day first.
  for (auto it = per_service.rbegin(); it != per_service.rend(); ++it) {
    body += "<tr>" + Cell(DayText(it->first.first)) + Cell(it->first.second) + NumberCells(it->second) +
            "</tr>";
  }
  if (per_service.empty()) {
    body += "<tr><td colspan=\"8\" class=\"muted\">No summaries in these days.</td></tr>";
  }
  body += "</tbody><tfoot><tr><th colspan=\"2\">All " + std::to_string(days) + " days</th>" +
          NumberCells(all) + "</tr></tfoot></table></div>";
  return {200, Frame("Statistics", "stats", body)};
}

}  // namespace web

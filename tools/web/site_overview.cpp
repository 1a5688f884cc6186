// The overview: each gateway and service, the pages that wait, the
// server's tasks and the gateway's latest errors.
#include <map>

#include "gateway/messages.h"
#include "host/internal/status.h"
#include "os/path.h"
#include "tools/kivra/cli.h"
#include "tools/web/html.h"
#include "tools/web/layout.h"
#include "tools/web/site.h"
#include "tools/web/time_text.h"

namespace web {
namespace {

// Above this many waiting recipients the table is cut and a link to the full list follows it.
constexpr size_t kWaitingShown = 20;
constexpr size_t kErrorsShown = 10;

// The label is escaped here but the cell is inserted as it is: callers pass finished HTML, from
// Cell or with their values already escaped.
std::string Row(std::string_view label, const std::string& cell_html) {
  return "<tr><th scope=\"row\">" + Escape(label) + "</th>" + cell_html + "</tr>";
}

// An empty or unknown setting counts as No.
bool Yes(std::string_view text) { return os::EqualsIgnoreCase(text, "Yes"); }

// The newest event of the kinds, if any.
const LogEvent* Last(const ServerLog& log, std::initializer_list<EventKind> kinds) {
  // Events are kept oldest first, so the walk goes backwards and the first hit is the newest. The
  // pointer leads into the log's deque and must not be kept past the next Refresh; Overview holds
  // the mutex for as long as it uses one.
  for (auto it = log.events().rbegin(); it != log.events().rend(); ++it) {
    for (EventKind k : kinds) {
      if (it->kind == k) return &*it;
    }
  }
  return nullptr;
}

std::string EventCell(const LogEvent* event) {
  // No such event is an ordinary case, for example in a new log.
  if (event == nullptr) return Cell("");
  return "<td>" + Escape(TimeText(event->when)) + " <span class=\"reason\">" + Escape(event->text) +
         "</span></td>";
}

// The log and the tasks belong to this server, so the rows made from them are left out for a
// gateway that runs on another one.
std::string GatewayTable(const GatewaySettings& g, const ServerLog& log,
                         const std::vector<host::TaskStatus>& tasks) {
  std::string out = "<table class=\"gateway\" data-server=\"" + Escape(g.server) + "\">";
  out += Row("Server", "<td>" + Escape(g.server) +
                           (g.this_server ? " <span class=\"muted\">(this server)</span>"
                                          : " <span class=\"muted\">(another server)</span>") +
                           "</td>");
  // The setting is an off switch, so its sense is turned round: Yes shows the gateway as off,
  // anything else as on.
  out += Row("Switch", Yes(g.off_switch)
                           ? "<td class=\"outcome-failed\">off <span class=\"reason\">PagerOnOff is "
                             "Yes: the gateway stops at its next pass</span></td>"
                           : "<td class=\"outcome-delivered\">on</td>");
  if (g.this_server) {
    std::string task;
    for (const host::TaskStatus& t : tasks) {
      // The gateway's task is found by the name the gateway itself takes from its message table;
      // the comparison is exact.
      if (t.name == gateway::GatewayMessageText(gateway::kMsgTaskName)) task = t.text;
    }
    out += Row("Task", task.empty() ? "<td class=\"muted\">not running</td>" : Cell("running: " + task));
  }
  out += Row("Modem", Cell(g.port + (g.modem.empty() ? "" : ", modem file " + g.modem)));
  out += Row("Polling", Cell(g.poll.empty() ? "" : "every " + g.poll + " s"));
  out += Row("Modem trace", Cell(Yes(g.trace) ? "on" : "off"));
  // Both an empty field and "0" mean no retries; "30" reads "for 30 minutes".
  std::string retry = g.retry_minutes.empty() || g.retry_minutes == "0"
                          ? "off: a failed page is reported at once"
                          : "for " + g.retry_minutes + " minutes";
  out += Row("Retry failed pages", Cell(retry));
  out += Row("Page log", Cell(g.log_file));
  out += Row("Administrator", Cell(g.admin));
  if (g.this_server) {
    out += Row("Last start or stop", EventCell(Last(log, {EventKind::kStarted, EventKind::kStopped})));
    out += Row("Last outcome", EventCell(Last(log, {EventKind::kPageSent, EventKind::kPageNotSent,
                                                    EventKind::kPageRetry})));
    // The same three kinds as in the error table at the end of the page. A page not sent can
    // therefore stand here and as the last outcome at once.
    out += Row("Last error", EventCell(Last(log, {EventKind::kError, EventKind::kPageNotSent,
                                                  EventKind::kPageRetry})));
  }
  return out + "</table>";
}

}  // namespace

Reply StatusSite::Overview() {
  // Held until the page is rendered: Load refreshes log_, and the tables below use pointers into
  // its events.
  std::lock_guard<std::mutex> lock(mutex_);
  Context c = Load();
  std::string body;
  // A source that cannot be read is reported at the top and the rest of the page is still built
  // from the others.
  if (!c.names_error.empty()) body += Problem(c.names_error);
  if (!c.page_log_error.empty()) body += Problem(c.page_log_error);
  if (!c.journal_error.empty()) body += Problem(c.journal_error);

  std::vector<host::TaskStatus> tasks = host::ReadStatusLines(data_dir_, host::StaleLines::kKeep);
  body += "<h2>Gateways</h2><div id=\"gateways\">";
  bool any = false;
  for (const GatewaySettings& g : c.gateways) {
    // Id 0 stands for services without a gateway document. They have no table here but do appear
    // among the services below.
    if (g.id == 0) continue;
    any = true;
    body += GatewayTable(g, log_, tasks);
  }
  if (!any) body += "<p class=\"muted\">The address book has no gateway document.</p>";
  body += "</div>";

  WaitingMail waiting(c.mail_files, c.journal.get());
  std::vector<PageRow> waiting_rows;
  size_t waiting_total = 0;
  // Asks for far more than the table shows because the counts per service are made from these
  // rows, not from the total.
  HostStatus waiting_status = waiting.Collect({}, kWaitingMessagesRead, &waiting_rows, &waiting_total);
  std::map<std::string, size_t> waiting_per_service;
  for (const PageRow& r : waiting_rows) ++waiting_per_service[r.domain];

  body += "<h2>Services</h2><table id=\"services\"><thead><tr><th>Service</th><th>Gateway</th>"
          "<th>Protocol</th><th>Line</th><th>Mail file</th><th>Waiting</th>"
          "<th>Last page delivered</th><th>Last page not sent</th></tr></thead><tbody>";
  // The page log may be null when it could not be opened, so it is tested before the reader is
  // used.
  PageLogReader reader(c.page_log.get());
  for (const GatewaySettings& g : c.gateways) {
    for (const ServiceSettings& s : g.services) {
      body += "<tr data-service=\"" + Escape(s.domain) + "\">" + Cell(s.domain) +
              Cell(g.id == 0 ? "(no gateway document)" : g.server) + Cell(s.protocol);
      // A service reached by URL shows its address; one that is dialled shows number, port and
      // line speed field together, or nothing when it has no number.
      body += Cell(s.is_url ? s.phone
                            : (s.phone.empty() ? "" : "dials " + s.phone + " on " + g.port + " at " + s.line));
      body += Cell(s.mail_file);
      // A service with no waiting rows gets its entry here with the value 0.
      size_t n = waiting_per_service[s.domain];
      body += "<td class=\"num\"><a href=\"" +
              Escape(Link("/pages", {{"outcome", "waiting"}, {"service", s.domain}})) + "\">" +
              std::to_string(n) + "</a></td>";
      std::optional<PageRow> last;
      // A failed query and a service with no delivered page both leave the cell empty.
      if (c.page_log && reader.LastDelivered(s.domain, &last) == kHostOk && last) {
        body += "<td><a href=\"" + Escape(DetailLink(*last)) + "\">" + Escape(TimeText(last->when)) +
                "</a> to " + Escape(last->pin) + "</td>";
      } else {
        body += Cell("");
      }
      // Only lines that name the service tell its failures (doc/web.md).
      const LogEvent* failed = nullptr;
      // Newest first, and the loop ends as soon as one is found. Events without a service, those
      // not paired with a detail line, cannot match.
      for (auto it = log_.events().rbegin(); it != log_.events().rend() && !failed; ++it) {
        if (it->kind == EventKind::kPageNotSent && os::EqualsIgnoreCase(it->domain, s.domain)) {
          failed = &*it;
        }
      }
      if (failed != nullptr) {
        // Turned into a page row so that DetailLink can make the link from it, as for rows of the
        // other sources.
        PageRow row = ServerLog::RowOf(*failed);
        body += "<td><a href=\"" + Escape(DetailLink(row)) + "\">" + Escape(TimeText(row.when)) +
                "</a> to " + Escape(row.pin) + " <span class=\"reason\">" + Escape(row.reason) +
                "</span></td>";
      } else {
        body += Cell("");
      }
      body += "</tr>";
    }
  }
  body += "</tbody></table>";

  body += "<h2>Waiting</h2>";
  // The error does not replace the table: rows that were gathered are still listed below it.
  if (waiting_status != kHostOk) {
    body += Problem("The mail files cannot be read: " + kivra::StatusText(waiting_status));
  }
  body += "<p class=\"muted\">Recipients still in the services' mail files: the router has not "
          "been told their outcome yet.</p><table id=\"waiting\"><thead><tr><th>Posted</th>"
          "<th>Service</th><th>PIN</th><th>Sender</th><th>Subject</th><th>Next attempt</th>"
          "</tr></thead><tbody>";
  for (size_t i = 0; i < waiting_rows.size() && i < kWaitingShown; ++i) {
    const PageRow& r = waiting_rows[i];
    // The last column shows the time of the next attempt when one is known, otherwise the reason
    // the page waits.
    body += "<tr><td><a href=\"" + Escape(DetailLink(r)) + "\">" + Escape(TimeText(r.when)) +
            "</a></td>" + Cell(r.domain) + Cell(r.pin) + Cell(r.sender) + Cell(r.subject) +
            Cell(r.next_attempt ? TimeText(*r.next_attempt) : r.reason) + "</tr>";
  }
  if (waiting_rows.empty()) body += "<tr><td colspan=\"6\" class=\"muted\">No page waits.</td></tr>";
  body += "</tbody></table>";
  // With 20 waiting the table is complete and there is no link; with 21 it shows 20 and links to
  // "All 21 waiting".
  if (waiting_total > kWaitingShown) {
    body += "<p><a href=\"/pages?outcome=waiting\">All " + std::to_string(waiting_total) +
            " waiting</a></p>";
  }

  body += "<h2>Server tasks</h2><table id=\"tasks\"><thead><tr><th>Task</th><th>Status</th></tr>"
          "</thead><tbody>";
  for (const host::TaskStatus& t : tasks) body += "<tr>" + Cell(t.name) + Cell(t.text) + "</tr>";
  if (tasks.empty()) body += "<tr><td colspan=\"2\" class=\"muted\">No task is running.</td></tr>";
  body += "</tbody></table>";

  body += "<h2>Latest gateway errors</h2><table id=\"errors\"><thead><tr><th>Time</th>"
          "<th>Message</th></tr></thead><tbody>";
  size_t shown = 0;
  for (auto it = log_.events().rbegin(); it != log_.events().rend() && shown < kErrorsShown; ++it) {
    // Skipped events do not use up the limit, so ten errors are shown even when many sent pages
    // lie between them. Detail lines are skipped too, as they belong to the page-not-sent line
    // that follows.
    if (it->kind != EventKind::kError && it->kind != EventKind::kPageNotSent &&
        it->kind != EventKind::kPageRetry) {
      continue;
    }
    ++shown;
    body += "<tr>" + Cell(TimeText(it->when)) + Cell(it->text) + "</tr>";
  }
  if (shown == 0) body += "<tr><td colspan=\"2\" class=\"muted\">None in kivra.log.</td></tr>";
  body += "</tbody></table>";
  return {200, Frame("Overview", "overview", body)};
}

}  // namespace web

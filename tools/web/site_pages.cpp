// The page list with its filters, and one page's detail.
#include <cstdlib>

#include "host/internal/mail.h"
#include "tools/kivra/cli.h"
#include "tools/web/html.h"
#include "tools/web/layout.h"
#include "tools/web/site.h"
#include "tools/web/time_text.h"

namespace web {
namespace {

// The highest page number taken from a request. It has six digits, which PageNumber relies on, and
// it bounds the row offset: (100000 - 1) * 50 = 4999950.
constexpr size_t kLastPage = 100000;

// No page parameter means the first page; nothing is returned for a text that is not a number from
// 1 to kLastPage, so the caller can tell the two apart.
std::optional<size_t> PageNumber(const std::string& text) {
  if (text.empty()) return 1;
  // Checked before the conversion: six digits cannot overflow, and the digit test turns away signs
  // and leading blanks, which strtoul would accept.
  if (text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  size_t n = std::strtoul(text.c_str(), nullptr, 10);
  // Still needed after the length test, since "0" and "999999" both pass it.
  if (n < 1 || n > kLastPage) return std::nullopt;
  return n;
}

// The empty value stands for "any" and is selected when the request has no such parameter.
std::string Option(std::string_view value, std::string_view label, std::string_view selected) {
  return "<option value=\"" + Escape(value) + "\"" + (value == selected ? " selected" : "") + ">" +
         Escape(label) + "</option>";
}

// The form is filled from the request, so it keeps what was typed even when Pages answers with an
// error. It has no page field: a changed filter starts again at the first page.
std::string FilterForm(const Params& params, const std::vector<GatewaySettings>& gateways) {
  std::string out = "<form class=\"filter\" method=\"get\" action=\"/pages\">";
  out += "<label>Day <input type=\"date\" name=\"day\" value=\"" + Escape(Param(params, "day")) +
         "\"></label>";
  out += "<label>Service <select name=\"service\">" + Option("", "any", Param(params, "service"));
  for (const GatewaySettings& g : gateways) {
    for (const ServiceSettings& s : g.services) {
      out += Option(s.domain, s.domain, Param(params, "service"));
    }
  }
  out += "</select></label>";
  out += "<label>PIN <input name=\"pin\" size=\"12\" value=\"" + Escape(Param(params, "pin")) +
         "\"></label>";
  out += "<label>Sender <input name=\"sender\" size=\"16\" value=\"" +
         Escape(Param(params, "sender")) + "\"></label>";
  out += "<label>Outcome <select name=\"outcome\">" + Option("", "any", Param(params, "outcome"));
  // These words come back as the outcome parameter and are read by ParseOutcome.
  for (std::string_view o : {"delivered", "refused", "failed", "waiting"}) {
    out += Option(o, o, Param(params, "outcome"));
  }
  return out + "</select></label><button type=\"submit\">Show</button></form>";
}

// Carries the whole filter along, so that turning the page stays within the same list. Page 1 is
// given as an empty value, which PageNumber reads as 1.
std::string PageLink(const Params& params, size_t page) {
  return Link("/pages", {{"day", Param(params, "day")},
                         {"service", Param(params, "service")},
                         {"pin", Param(params, "pin")},
                         {"sender", Param(params, "sender")},
                         {"outcome", Param(params, "outcome")},
                         {"page", page > 1 ? std::to_string(page) : ""}});
}

// Empty when the source does not know the length, which is different from a length of 0.
std::string Length(const PageRow& row) {
  return row.length ? std::to_string(static_cast<long long>(*row.length)) : "";
}

// The length, and for a numbered part of a long text which part it was.
std::string LengthAndPart(const PageRow& row) {
  // Part 0 means the text was not split. A row of length 160 and part 2 reads "160, part 2".
  return Length(row) + (row.part > 0 ? ", part " + std::to_string(row.part) : "");
}

std::string Fields(const PageRow& row) {
  std::string out = "<dl class=\"fields\" id=\"page\">";
  // Escapes both texts and shows a dash for an empty value, so that a missing PIN or service is
  // seen as missing. Detail, part and next attempt are instead left out altogether when the row
  // has none.
  auto field = [&out](std::string_view label, const std::string& value) {
    out += "<dt>" + Escape(label) + "</dt><dd>" + (value.empty() ? "&#8212;" : Escape(value)) + "</dd>";
  };
  out += "<dt>Outcome</dt><dd class=\"outcome-" + std::string(OutcomeWord(row.outcome)) + "\">" +
         std::string(OutcomeWord(row.outcome)) + "</dd>";
  field("Reason", row.reason);
  if (!row.detail.empty()) field("Detail", row.detail);
  // A time of 0 means the row has no time, not a date.
  field("Time", row.when != 0 ? TimeText(row.when) : "");
  field("Service", row.domain);
  field("PIN", row.pin);
  field("Sender", row.sender);
  field("Subject", row.subject);
  field("Length", Length(row));
  if (row.part > 0) field("Part", std::to_string(row.part) + " of a text sent in numbered parts");
  if (row.next_attempt) field("Next attempt", TimeText(*row.next_attempt));
  return out + "</dl>";
}

// Prints whatever the note still holds. A caller that wants an item altered or kept off the page
// must do so before the call.
std::string ItemsTable(const host::Note& note, std::string_view caption) {
  std::string out = "<table id=\"items\"><caption>" + Escape(caption) +
                    "</caption><thead><tr><th>Item</th><th>Value</th></tr></thead><tbody>";
  for (const host::Item& item : note.items) {
    out += "<tr>" + Cell(item.name) + Cell(item.AsText()) + "</tr>";
  }
  return out + "</tbody></table>";
}

// The trace is one continuous text; for reading, each step of the modem
// driver starts a line.
std::string TraceLines(std::string text) {
  // The blank at the end of each name belongs to it: "ModemSend: " does not match the start of
  // "ModemSendChar: ", so the order of the list does not matter.
  static const char* const kSteps[] = {"ModemInit: ", "ModemSetDTR ", "ModemSend: ",
                                       "ModemSendChar: ", "ModemMatch: ", "ModemRead: ",
                                       "ModemTerm: "};
  std::string out;
  // Some room for the added newlines; a trace with more steps still works, the string just grows.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // The test for 'M' spares the comparisons at other characters. The first character is left out
    // so that the text does not begin with an empty line.
    if (i > 0 && text[i] == 'M') {
      for (const char* step : kSteps) {
        // Near the end compare takes just the characters that are left, so a step name cut short
        // there does not match.
        if (text.compare(i, std::char_traits<char>::length(step), step) == 0) {
          out += '\n';
          break;
        }
      }
    }
    out += text[i];
  }
  return out;
}

std::string TraceSection(const std::optional<CallTrace>& trace, std::string_view which) {
  std::string out = "<h2>Trace</h2>";
  if (!trace) return out + "<p class=\"muted\">No trace of this call in the page log (the gateway "
                           "keeps one only while its modem trace is on).</p>";
  // The lines are broken first and the result is escaped afterwards, so the step names are looked
  // for in the plain text.
  return out + "<p>" + Escape(which) + ": <a href=\"" +
         Escape(Link("/page", {{"doc", std::to_string(trace->id)}})) + "\">document " +
         std::to_string(trace->id) + "</a>, ended " + Escape(TimeText(trace->when)) +
         ".</p><pre class=\"trace\" id=\"trace\">" + Escape(TraceLines(trace->text)) + "</pre>";
}

}  // namespace

// Checks the parameters first and reports the problems together, with status 400, before a source
// is asked for rows. Sources that cannot be read later do not change the status: the list is shown
// from the others.
Reply StatusSite::Pages(const Params& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  Context c = Load();
  std::string body = "<h2>Pages</h2>" + FilterForm(params, c.gateways);
  PageFilter filter;
  std::string problems;
  if (std::string day = Param(params, "day"); !day.empty()) {
    filter.day = ParseDay(day);
    // A day that cannot be read leaves the filter empty, which would list every day; hence the
    // error instead.
    if (!filter.day) problems += Problem("The day \"" + day + "\" is not a date (YYYY-MM-DD).");
  }
  if (std::string outcome = Param(params, "outcome"); !outcome.empty()) {
    filter.outcome = ParseOutcome(outcome);
    if (!filter.outcome) problems += Problem("There is no outcome \"" + outcome + "\".");
  }
  std::optional<size_t> page = PageNumber(Param(params, "page"));
  if (!page) problems += Problem("The page number must be from 1 to " + std::to_string(kLastPage) + ".");
  // Past this line page holds a value, which the offsets below rely on.
  if (!problems.empty()) return {400, Frame("Pages", "pages", body + problems)};
  filter.service = Param(params, "service");
  filter.pin = Param(params, "pin");
  filter.sender = Param(params, "sender");

  if (!c.page_log_error.empty()) body += Problem(c.page_log_error);
  if (!c.journal_error.empty()) body += Problem(c.journal_error);
  PageLogReader reader(c.page_log.get());
  WaitingMail waiting(c.mail_files, c.journal.get());
  std::vector<PageSource*> sources;
  // Without an open page log the reader is left out of the sources; the reason was already added
  // above.
  if (c.page_log) sources.push_back(&reader);
  // Load has just refreshed the log, so it is current for this request.
  sources.push_back(&log_);
  sources.push_back(&waiting);
  // Page 3 skips the 100 newest rows of the merged list and takes the next 50.
  PageList list = ListPages(sources, filter, (*page - 1) * kRowsPerPage, kRowsPerPage);
  for (const std::string& u : list.unreadable) body += Problem("Cannot be read: " + u);

  body += "<table id=\"pages\"><thead><tr><th>Time</th><th>Service</th><th>PIN</th><th>Sender</th>"
          "<th>Subject</th><th>Length</th><th>Outcome</th></tr></thead><tbody>";
  for (const PageRow& r : list.rows) {
    body += "<tr data-outcome=\"" + std::string(OutcomeWord(r.outcome)) + "\"><td><a href=\"" +
            Escape(DetailLink(r)) + "\">" + Escape(r.when ? TimeText(r.when) : "(no time)") +
            "</a></td>" + Cell(r.domain) + Cell(r.pin) + Cell(r.sender) + Cell(r.subject) +
            "<td class=\"num\">" + Escape(LengthAndPart(r)) + "</td>" + OutcomeCell(r) + "</tr>";
  }
  if (list.rows.empty()) body += "<tr><td colspan=\"7\" class=\"muted\">No pages.</td></tr>";
  body += "</tbody></table>";
  size_t first = (*page - 1) * kRowsPerPage;
  body += "<p class=\"pager\" id=\"pager\">";
  // Page 2 with 50 rows reads "Pages 51 to 100". A page past the end has no rows and no such line,
  // but keeps the link to newer ones.
  if (!list.rows.empty()) {
    body += "Pages " + std::to_string(first + 1) + " to " + std::to_string(first + list.rows.size()) +
            " of " + std::to_string(list.total) + ", newest first. ";
  }
  if (*page > 1) body += "<a href=\"" + Escape(PageLink(params, *page - 1)) + "\" rel=\"prev\">Newer</a>";
  // With 120 rows in all, page 2 ends at 100 and links on, page 3 ends at 120 and does not. The
  // second test keeps the link from leading to a number PageNumber rejects.
  if (first + list.rows.size() < list.total && *page < kLastPage) {
    body += "<a href=\"" + Escape(PageLink(params, *page + 1)) + "\" rel=\"next\">Older</a>";
  }
  body += "</p><p class=\"muted\">Delivered pages come from the page log, refused and failed ones "
          "from the gateway's lines in kivra.log (which name the sender and the reason, and the "
          "service and the PIN only after a WCTP carrier's answer or a page's last retry), waiting "
          "ones from the services' mail files and the gateway's scan journal.</p>";
  return {200, Frame("Pages", "pages", body)};
}

// Tries doc, then line, then service with msg and r; the first of doc and line that is not empty
// decides, and a bad value there is not found rather than passed on to the next form. NotFound
// takes no lock, so it can be called while the mutex is held here; a locking method could not, as
// std::mutex is not recursive.
Reply StatusSite::Detail(const Params& params) {
  std::lock_guard<std::mutex> lock(mutex_);
  Context c = Load();
  std::string body;
  DocumentId id = 0;
  if (std::string doc = Param(params, "doc"); !doc.empty()) {
    // An id that does not parse and a page log that is not open give the same answer.
    if (!kivra::ParseId(doc, &id) || !c.page_log) return NotFound();
    PageLogReader reader(c.page_log.get());
    host::Note note;
    if (reader.ReadDocument(id, &note) != kHostOk) return NotFound();
    std::optional<PageRow> row = PageLogReader::RowOf(note);
    if (!row) {
      // A trace or a summary: its items, the trace as text.
      body += "<h2>Document " + std::to_string(id) + " of the page log</h2>";
      for (host::Item& item : note.items) {
        // Text items are replaced in this copy by one masked text, before ItemsTable prints them;
        // the database was opened read-only and keeps its own.
        if (item.type == host::ItemType::kText) item.texts = {MaskSecrets(item.AsText())};
      }
      return {200, Frame("Page log document", "", body + ItemsTable(note, "Its items"))};
    }
    body += "<h2>Page to " + Escape(row->pin) + " at " + Escape(row->domain) + "</h2>" + Fields(*row);
    body += "<h2>Router</h2><p id=\"router\">Delivered: the gateway writes the page log "
            "document and then tells the router (until the router has been told, the recipient "
            "is listed as waiting in the service's mail file).</p>";
    body += ItemsTable(note, "The page log document " + std::to_string(id));
    std::optional<CallTrace> trace;
    // The trace is an extra: when looking for it fails, the page is shown as if there were none.
    if (reader.TraceOfPage(*row, &trace) != kHostOk) trace.reset();
    body += TraceSection(trace, "The trace of the call that delivered it");
    return {200, Frame("Page", "", body)};
  }
  if (std::string line = Param(params, "line"); !line.empty()) {
    char* end = nullptr;
    uint64_t offset = std::strtoull(line.c_str(), &end, 10);
    // The whole parameter must be a number: "120x" stops at the x and is not found. The offset
    // must also be the start of a line the log still holds as an event.
    const LogEvent* event = end != nullptr && *end == '\0' ? log_.At(offset) : nullptr;
    // Starts, errors and retries have offsets too, but they are not pages and have no page of
    // their own.
    if (event == nullptr || event->kind != EventKind::kPageNotSent) return NotFound();
    PageRow row = ServerLog::RowOf(*event);
    body += "<h2>Page not sent</h2>" + Fields(row);
    body += "<h2>Router</h2><p id=\"router\">Told failed: " + Escape(row.reason) +
            " (the sender gets a failure report with this reason).</p>";
    // Put together again from the time key and the text, since the event does not keep the stamp
    // as it was written.
    body += "<h2>Log line</h2><pre class=\"trace\" id=\"line\">" +
            Escape(TimeText(event->when) + "  " + event->text) + "</pre>";
    std::optional<CallTrace> trace;
    if (c.page_log) {
      PageLogReader reader(c.page_log.get());
      // The log line names no call, so the trace is picked by time alone, unlike the page log
      // document above, whose trace is looked up from its row.
      if (reader.TraceNear(event->when, &trace) != kHostOk) trace.reset();
    }
    body += TraceSection(trace, "The call trace that ended nearest to this line (within ten minutes)");
    return {200, Frame("Page not sent", "", body)};
  }
  std::string service = Param(params, "service");
  DocumentId msg = 0;
  char* end = nullptr;
  // Kept in a variable because end points into its characters and is read in the condition below.
  std::string r_text = Param(params, "r");
  unsigned long r = std::strtoul(r_text.c_str(), &end, 10);
  // An empty r needs its own test: strtoul would give 0 and leave end at the closing zero, just as
  // for a valid "0".
  if (!service.empty() && kivra::ParseId(Param(params, "msg"), &msg) && !r_text.empty() &&
      *end == '\0') {
    WaitingMail waiting(c.mail_files, c.journal.get());
    host::Note note;
    if (waiting.ReadMessage(service, msg, &note) != kHostOk) return NotFound();
    // A message can have several recipients, and each is a page of its own; r tells which one is
    // meant.
    for (const PageRow& row : waiting.RowsOf(note, service)) {
      if (row.recipient != r) continue;
      body += "<h2>Page waiting for " + Escape(row.pin) + " at " + Escape(row.domain) + "</h2>" +
              Fields(row);
      body += "<h2>Router</h2><p id=\"router\">Not told yet: the message stays in the service's "
              "mail file until the gateway has reported every recipient.</p>";
      // Taken out of this copy just before the items are printed, so the table shows the message
      // without its body. The rows were made from the note before that.
      note.Remove(host::kMailItemBody);
      return {200, Frame("Waiting page", "", body + ItemsTable(note, "The message in the mail file"))};
    }
    // The message exists but has no such recipient, for example when r was typed by hand.
    return NotFound();
  }
  return NotFound();
}

}  // namespace web

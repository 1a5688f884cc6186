/*
 * Builds the HTML that the pages share: the frame around a body, the table cells, the link to a
 * detail page and the paragraph for a problem. Text arguments are escaped here, but the body of
 * Document is taken as finished HTML, so its builder must have escaped the values in it. The class
 * names written by these functions and the selectors in kStyleSheet have to agree.
 */
#include "tools/web/layout.h"

#include <tuple>

#include "tools/web/html.h"

namespace web {

// The outcome- classes are completed by OutcomeCell with the text of OutcomeWord, so a word
// changed there loses its colour until the selector here follows. As .reason is a block, reason
// and detail stand on lines of their own below the word.
const char kStyleSheet[] = R"(body { font: 15px/1.4 system-ui, sans-serif; margin: 0; color: #1d2327; background: #f6f7f7; }
header { background: #1d3557; color: #fff; padding: 12px 24px; }
header h1 { margin: 0; font-size: 20px; }
header p { margin: 4px 0 0; color: #c9d6e3; font-size: 13px; }
nav a { color: #fff; margin-right: 18px; text-decoration: none; font-weight: 600; }
nav a[aria-current=page] { border-bottom: 2px solid #f1c453; }
nav { margin-top: 8px; }
main { padding: 12px 24px 32px; }
h2 { font-size: 17px; margin: 22px 0 8px; }
table { border-collapse: collapse; background: #fff; margin-bottom: 8px; }
caption { text-align: left; font-weight: 600; padding: 4px 0; }
th, td { border: 1px solid #dcdcde; padding: 4px 8px; text-align: left; vertical-align: top; }
th { background: #eef1f4; font-weight: 600; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
#pages td:first-child, #waiting td:first-child, #errors td:first-child, #stats td:first-child { white-space: nowrap; }
.outcome-delivered { color: #0a6b2d; font-weight: 600; }
.outcome-refused { color: #a4161a; font-weight: 600; }
.outcome-failed { color: #a4161a; font-weight: 600; }
.outcome-waiting { color: #8a5a00; font-weight: 600; }
.reason { display: block; font-weight: normal; color: #50575e; }
.problem { background: #fcf0f1; border-left: 4px solid #a4161a; padding: 6px 10px; }
.muted { color: #646970; }
form.filter { background: #fff; border: 1px solid #dcdcde; padding: 8px 10px; margin-bottom: 10px; }
form.filter label { margin-right: 12px; }
pre.trace { background: #fff; border: 1px solid #dcdcde; padding: 8px; white-space: pre-wrap; word-break: break-all; max-width: 110ch; }
dl.fields { display: inline-grid; min-width: 40ch; grid-template-columns: max-content auto; gap: 2px 16px; background: #fff; border: 1px solid #dcdcde; padding: 8px 12px; }
dl.fields dt { font-weight: 600; }
dl.fields dd { margin: 0; }
.stats { display: flex; flex-wrap: wrap; gap: 24px; align-items: flex-start; }
svg.chart { background: #fff; border: 1px solid #dcdcde; }
svg.chart .grid { stroke: #dcdcde; }
svg.chart .axis, svg.chart .legend { font-size: 11px; fill: #50575e; }
svg.chart .bar-delivered { fill: #2a9d8f; }
svg.chart .bar-failed { fill: #e63946; }
svg.chart .bar-bytes { fill: #457b9d; }
.pager a { margin-right: 12px; }
)";

std::string Document(std::string_view title, std::string_view active, std::string_view server_line,
                     std::string_view body) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" + Escape(title) + " - pager gateway</title>"
      "<link rel=\"stylesheet\" href=\"/style.css\"></head><body><header>"
      "<h1>Pager gateway status</h1><nav>";
  // The comparison with id goes by content, because active is a string_view. An active of ""
  // matches none of the three, and no link is marked.
  for (auto [id, href, label] : {std::tuple{"overview", "/", "Overview"},
                                 std::tuple{"pages", "/pages", "Pages"},
                                 std::tuple{"stats", "/stats", "Statistics"}}) {
    out += std::string("<a href=\"") + href + "\"" +
           (active == id ? " aria-current=\"page\"" : "") + ">" + label + "</a>";
  }
  out += "</nav><p>" + Escape(server_line) + "</p></header><main>";
  // Appended without Escape, which would show the tags of the body as text.
  out += body;
  return out + "</main></body></html>\n";
}

// A row is named by what its source can find again: a document id, an offset in the server log, or
// service, message and recipient together, since one message can give several rows. Message 12,
// recipient 0 of sky.pager gives "/page?service=sky.pager&msg=12&r=0". The result is a plain URL
// and needs Escape inside an attribute.
std::string DetailLink(const PageRow& row) {
  switch (row.source) {
    case RowSource::kPageLog: return Link("/page", {{"doc", std::to_string(row.id)}});
    case RowSource::kServerLog: return Link("/page", {{"line", std::to_string(row.offset)}});
    case RowSource::kMailFile:
      return Link("/page", {{"service", row.domain}, {"msg", std::to_string(row.id)},
                            {"r", std::to_string(row.recipient)}});
  }
  // A source that none of the cases names leads to the list of pages.
  return "/pages";
}

std::string OutcomeCell(const PageRow& row) {
  // The word goes unescaped into the class name and the text, so OutcomeWord has to return one
  // plain word without spaces or markup.
  std::string word(OutcomeWord(row.outcome));
  std::string out = "<td class=\"outcome-" + word + "\">" + word;
  if (!row.reason.empty()) out += " <span class=\"reason\">" + Escape(row.reason) + "</span>";
  if (!row.detail.empty()) out += " <span class=\"reason\">" + Escape(row.detail) + "</span>";
  return out + "</td>";
}

std::string Cell(std::string_view text) {
  // An empty text still makes a cell, so the columns after it keep their places.
  return text.empty() ? "<td class=\"muted\">&#8212;</td>" : "<td>" + Escape(text) + "</td>";
}

std::string Problem(std::string_view text) {
  return "<p class=\"problem\">" + Escape(text) + "</p>";
}

}  // namespace web

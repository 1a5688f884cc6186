// The frame every page of the status site shares (head, navigation, the
// server line) and the pieces that several pages use, as HTML text.
#pragma once

#include <string>
#include <string_view>

#include "tools/web/page_rows.h"

namespace web {

// The style sheet served at /style.css (pages carry no inline style, so
// that the content security policy can forbid it).
extern const char kStyleSheet[];

// A whole document: title, navigation with `active` ("overview", "pages",
// "stats" or "") marked, the line about the server, then `body` (HTML).
std::string Document(std::string_view title, std::string_view active, std::string_view server_line,
                     std::string_view body);

// The link that opens a row's detail page.
std::string DetailLink(const PageRow& row);
// "<td class=outcome-...>word</td>" with the reason after the word.
std::string OutcomeCell(const PageRow& row);
// A table cell with the text escaped ("—" for an empty one).
std::string Cell(std::string_view text);
// A paragraph saying that something could not be read.
std::string Problem(std::string_view text);

}  // namespace web

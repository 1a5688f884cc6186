// HTML and URL text for the status page: every value from a database, the
// server log or a request goes through Escape before it is part of a page.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace web {

// The text with & < > " ' as character references: safe as element
// content and inside a quoted attribute value.
std::string Escape(std::string_view text);

// The text percent-encoded for a query value (unreserved characters kept).
std::string UrlEncode(std::string_view text);

// "path?name=value&..." with the pairs of empty value left out and every
// value encoded. The result is a URL; Escape it for an href.
std::string Link(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query);

}  // namespace web

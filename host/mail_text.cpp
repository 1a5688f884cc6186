/*
 * Turns a stored body into wrapped text in a single walk over its lines. Each line loses its
 * carriage return, has its tabs expanded if asked and is cut into pieces, which AppendPiece joins
 * to the output. Tabs go first because the blanks they become count towards the width.
 */
#include "host/mail_text.h"

#include <vector>

namespace host {
namespace {

std::string ExpandTabs(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (char c : line) {
    if (c == '\t') {
      // At 2 characters a tab adds 6 blanks, at 8 it adds 8.
      out.append(kMailTabWidth - out.size() % kMailTabWidth, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void AppendPiece(std::string_view piece, std::string_view separator, bool* first,
                 std::string* out) {
  // A flag, since an empty output may already hold an empty first line: "\nb" joined with "|"
  // gives "|b".
  if (!*first) out->append(separator);
  *first = false;
  out->append(piece);
}

}  // namespace

std::string WrapBodyText(std::string_view body, std::string_view separator, uint16_t width,
                         bool convert_tabs) {
  std::string out;
  if (body.empty()) return out;
  bool first = true;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view raw = body.substr(start, end - start);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string line = convert_tabs ? ExpandTabs(raw) : std::string(raw);
    std::string_view rest = line;
    while (width > 0 && rest.size() > width) {
      // The blank may stand just past the width: the piece before it fits.
      size_t blank = rest.substr(0, width + 1u).rfind(' ');
      // A blank at 0 would give an empty piece: " abcdef" at width 4 becomes " abc" and "def".
      if (blank == std::string_view::npos || blank == 0) {
        AppendPiece(rest.substr(0, width), separator, &first, &out);
        rest.remove_prefix(width);
      } else {
        AppendPiece(rest.substr(0, blank), separator, &first, &out);
        rest.remove_prefix(blank + 1);
      }
    }
    AppendPiece(rest, separator, &first, &out);
    if (end == body.size()) break;
    start = end + 1;
  }
  return out;
}

}  // namespace host

/*
 * Makes text fit for HTML and for URLs byte by byte, so UTF-8 passes Escape unchanged while
 * UrlEncode writes one %XX for each of its bytes. Link takes the path as it stands and encodes
 * names and values with UrlEncode; the bare "&" it puts between pairs is what Escape must still
 * turn into a reference for an href.
 */
#include "tools/web/html.h"

#include <cstdio>

namespace web {

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  std::string out;
  // Unsigned, so that byte 0xC3 prints as "%C3" and not as a negative number.
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      // Room for three characters and the closing null: a space becomes "%20".
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Link(std::string_view path,
                 const std::vector<std::pair<std::string, std::string>>& query) {
  std::string out(path);
  // Stays "?" until a pair is really written, so leading pairs with empty values do not spoil the
  // URL.
  char sep = '?';
  for (const auto& [name, value] : query) {
    if (value.empty()) continue;
    out += sep;
    out += UrlEncode(name) + "=" + UrlEncode(value);
    sep = '&';
  }
  return out;
}

}  // namespace web

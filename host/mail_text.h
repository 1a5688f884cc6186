// The text rules of message bodies: how a stored body becomes the text that
// HostMailBodyToFile writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Tab stops of converted tabs.
inline constexpr size_t kMailTabWidth = 8;

// The body (lines separated by "\n"; a "\r" before it is dropped) as one
// text: with `convert_tabs` every tab becomes blanks up to the next tab stop;
// a line longer than `width` (0: no limit) is cut at its last blank within
// the width (that blank dropped), or at the width when it has none; all
// lines and pieces are joined by `separator`, with nothing after the last.
std::string WrapBodyText(std::string_view body, std::string_view separator, uint16_t width,
                         bool convert_tabs);

}  // namespace host

#include "gateway/intake/page_parts.h"

#include <optional>

namespace gateway {
namespace {

std::string Number(size_t part, size_t parts) {
  return std::to_string(part) + "/" + std::to_string(parts) + " ";
}

struct Split {
  std::vector<std::string> chunks;  // the parts' texts, without numbers
  bool whole = false;               // nothing was cut
};

// Cuts text into at most parts chunks that fit behind the numbers "i/parts
// "; nothing when the length has no room for a number and one character.
std::optional<Split> SplitInto(std::string_view text, size_t maxLength, size_t parts) {
  Split split;
  std::string_view rest = text;
  for (size_t i = 1; i <= parts; ++i) {
    size_t number = Number(i, parts).size();
    if (number >= maxLength) return std::nullopt;
    size_t room = maxLength - number;
    if (rest.size() <= room) {
      split.chunks.emplace_back(rest);
      split.whole = true;
      return split;
    }
    if (i == parts) {
      split.chunks.emplace_back(rest.substr(0, room));
      return split;
    }
    // A blank at the very end of the room (the first character that does
    // not fit) is the best place; one further back only within the last
    // fifth, lest parts get short.
    size_t cut = room;
    size_t skip = 0;
    for (size_t at = room; at + room / 5 >= room && at > 0; --at) {
      if (rest[at] == ' ') {
        cut = at;
        skip = 1;
        break;
      }
    }
    split.chunks.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(cut + skip);
    if (rest.empty()) {
      split.whole = true;
      return split;
    }
  }
  return split;
}

}  // namespace

std::vector<std::string> PageSplitParts(std::string_view text, size_t maxLength,
                                        size_t maxParts) {
  std::vector<std::string> pages;
  if (maxParts <= 1 || text.size() <= maxLength) {
    pages.emplace_back(text.substr(0, maxLength));
    return pages;
  }
  std::optional<Split> chosen;
  for (size_t parts = 2; parts <= maxParts; ++parts) {
    std::optional<Split> split = SplitInto(text, maxLength, parts);
    if (!split) break;  // longer numbers leave even less room
    chosen = std::move(split);
    if (chosen->whole) break;
  }
  if (!chosen) {
    pages.emplace_back(text.substr(0, maxLength));
    return pages;
  }
  // Fewer parts than planned have numbers no longer than the planned ones.
  const size_t count = chosen->chunks.size();
  for (size_t i = 0; i < count; ++i) pages.push_back(Number(i + 1, count) + chosen->chunks[i]);
  return pages;
}

}  // namespace gateway

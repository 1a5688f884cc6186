/*
 * Builds typed items, turns them into text or numbers, and finds, replaces and removes the items
 * of a note by name. A factory fills the value field that belongs to its type, and the conversions
 * choose the field by that type, so the two must agree. Item names are compared ignoring case, and
 * changes are made to the note in memory; nothing here stores them.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/internal/store.h"
#include "host/internal/text.h"
#include "host/internal/time_convert.h"
#include "os/path.h"

namespace host {

Item Item::Text(std::string_view name, std::string_view value) {
  Item item;
  item.name = name;
  item.type = ItemType::kText;
  item.texts.emplace_back(value);
  return item;
}

Item Item::TextList(std::string_view name, std::vector<std::string> values) {
  Item item;
  item.name = name;
  item.type = ItemType::kTextList;
  item.texts = std::move(values);
  return item;
}

Item Item::Number(std::string_view name, double value) {
  Item item;
  item.name = name;
  item.type = ItemType::kNumber;
  item.number = value;
  return item;
}

Item Item::Time(std::string_view name, const HostTimeDate& value) {
  Item item;
  item.name = name;
  item.type = ItemType::kTime;
  item.time = value;
  return item;
}

std::string Item::AsText() const {
  switch (type) {
    case ItemType::kText:
    case ItemType::kTextList: {
      std::string out;
      for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ";";
        out += texts[i];
      }
      return out;
    }
    case ItemType::kNumber: {
      char text[64];
      // Fifteen significant digits hide binary rounding: 0.1 gives "0.1" and 3.0 gives "3".
      std::snprintf(text, sizeof text, "%.15g", number);
      return text;
    }
    case ItemType::kTime:
      return FormatTimeDate(time);
  }
  return {};
}

std::optional<double> Item::AsNumber() const {
  if (type == ItemType::kNumber) return number;
  if (type == ItemType::kTime) return std::nullopt;
  // Only the first value of a list counts: "7" and "8" give 7.
  std::string text(Trim(texts.empty() ? std::string_view() : std::string_view(texts[0])));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole text must be a finite number: "9x" stops at "x" and is refused, and "1e999"
  // overflows to infinity and is refused too.
  if (end == nullptr || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool DesignNameMatches(std::string_view title, std::string_view name) {
  name = Trim(name);
  while (true) {
    // With the title "Orders | ord", the name "ORD" fails on "Orders", then matches the part after
    // the bar.
    size_t bar = title.find('|');
    if (os::EqualsIgnoreCase(Trim(title.substr(0, bar)), name)) return true;
    if (bar == std::string_view::npos) return false;
    title.remove_prefix(bar + 1);
  }
}

const Item* Note::Find(std::string_view name) const {
  for (const Item& item : items) {
    if (os::EqualsIgnoreCase(item.name, name)) return &item;
  }
  return nullptr;
}

Item* Note::Find(std::string_view name) {
  return const_cast<Item*>(static_cast<const Note*>(this)->Find(name));
}

void Note::Set(Item item) {
  for (Item& existing : items) {
    if (os::EqualsIgnoreCase(existing.name, item.name)) {
      // The new item takes the old one's place, so the order of the items stays, but the name
      // takes the new spelling.
      existing = std::move(item);
      return;
    }
  }
  items.push_back(std::move(item));
}

bool Note::Remove(std::string_view name) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (os::EqualsIgnoreCase(it->name, name)) {
      items.erase(it);
      return true;
    }
  }
  return false;
}

std::string Note::Title() const {
  const Item* title = Find("$Title");
  return title == nullptr ? std::string() : title->AsText();
}

}  // namespace host

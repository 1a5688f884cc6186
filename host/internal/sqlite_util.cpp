/*
 * Holds the list encoding of the value column and turns a result row back into an Item, undoing
 * what Store::WriteLocked bound.
 */
#include "host/internal/sqlite_util.h"

#include "os/clock.h"

namespace host::sqlite {

std::string EncodeList(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += kListSeparator;
    out += values[i];
  }
  return out;
}

// n separators give n + 1 values, so an empty text gives one empty value, not an empty list.
std::vector<std::string> DecodeList(std::string_view text) {
  std::vector<std::string> values;
  while (true) {
    size_t sep = text.find(kListSeparator);
    values.emplace_back(text.substr(0, sep));
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 1);
  }
  return values;
}

// Reads an item from the columns type, flags, value starting at `col`.
Item ReadItem(Stmt& s, int name_col, int col) {
  Item item;
  item.name = s.Text(name_col);
  item.type = static_cast<ItemType>(s.Int(col));
  item.flags = static_cast<uint8_t>(s.Int(col + 1));
  switch (item.type) {
    case ItemType::kText:
      item.texts.push_back(s.Text(col + 2));
      break;
    case ItemType::kTextList:
      item.texts = DecodeList(s.Text(col + 2));
      break;
    case ItemType::kNumber:
      item.number = s.Double(col + 2);
      break;
    case ItemType::kTime: {
      int64_t key = s.Int(col + 2);
      // Undoes day * 8'640'000 + ticks: 17'280'005 gives ticks 5 and day 2.
      item.time = {static_cast<uint32_t>(key % 8'640'000), static_cast<uint32_t>(key / 8'640'000)};
      break;
    }
    default:
      // An unknown type number is read as text, and the type is changed with it, so that the type
      // and the filled field agree.
      item.type = ItemType::kText;
      item.texts.push_back(s.Text(col + 2));
  }
  return item;
}

int64_t NowMillis() { return os::CurrentClock().CalendarMillis(); }

}  // namespace host::sqlite

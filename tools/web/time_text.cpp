#include "tools/web/time_text.h"

#include <chrono>

#include "host/internal/time_convert.h"

namespace web {
namespace {

bool Digits(std::string_view text, int* value) {
  if (text.empty()) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

std::string TimeText(int64_t key) { return host::FormatTimeDate(host::TimeFromKey(key)); }

std::string DayText(int64_t day) { return TimeText(day * kTicksPerDay).substr(0, 10); }

std::optional<int64_t> ParseDay(std::string_view text) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text.substr(0, 4), &y) ||
      !Digits(text.substr(5, 2), &m) || !Digits(text.substr(8, 2), &d))
    return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                   std::chrono::day(static_cast<unsigned>(d))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date).time_since_epoch().count() + host::kJulianDayOfEpoch;
}

std::optional<int64_t> ParseStamp(std::string_view text) {
  int hh = 0, mm = 0, ss = 0;
  if (text.size() != 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':' ||
      !Digits(text.substr(11, 2), &hh) || !Digits(text.substr(14, 2), &mm) ||
      !Digits(text.substr(17, 2), &ss) || hh > 23 || mm > 59 || ss > 60)
    return std::nullopt;
  std::optional<int64_t> day = ParseDay(text.substr(0, 10));
  if (!day) return std::nullopt;
  return *day * kTicksPerDay + (hh * 3600 + mm * 60 + ss) * 100;
}

}  // namespace web

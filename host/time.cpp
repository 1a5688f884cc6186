// Time of the host: local time as hundredths since midnight and Julian day.
#include <ctime>
#include <cstdio>

#include "host/host.h"
#include "host/internal/time_convert.h"
#include "os/clock.h"

namespace host {

HostTimeDate LocalTimeDate(int64_t calendar_millis) {
  int64_t seconds = calendar_millis / 1000;
  int64_t millis = calendar_millis % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&t, &local);
  // The civil date as a day count: the day of the UTC instant shifted by
  // the local offset.
  int64_t localSeconds = seconds + local.tm_gmtoff;
  int64_t days = localSeconds / 86400;
  if (localSeconds % 86400 < 0) --days;
  uint32_t ticks = static_cast<uint32_t>(
      (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 100 + millis / 10);
  return {ticks, static_cast<uint32_t>(days + kJulianDayOfEpoch)};
}

std::string FormatTimeDate(const HostTimeDate& time) {
  // Julian day to civil date (Fliegel and Van Flandern).
  int64_t l = static_cast<int64_t>(time.day) + 68569;
  int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  int64_t j = 80 * l / 2447;
  int64_t day = l - 2447 * j / 80;
  l = j / 11;
  int64_t month = j + 2 - 12 * l;
  int64_t year = 100 * (n - 49) + i + l;
  uint32_t seconds = time.ticks / 100;
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02u:%02u:%02u",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

}  // namespace host

void HostCurrentTime(HostTimeDate* now) {
  if (now != nullptr) *now = host::LocalTimeDate(os::CurrentClock().CalendarMillis());
}

int HostCompareTime(const HostTimeDate& a, const HostTimeDate& b) {
  int64_t ka = host::TimeKey(a), kb = host::TimeKey(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

void HostAdjustTime(HostTimeDate* time, int64_t hundredths) {
  if (time == nullptr) return;
  int64_t key = host::TimeKey(*time) + hundredths;
  if (key < 0) key = 0;
  *time = host::TimeFromKey(key);
}

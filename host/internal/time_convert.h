// Conversions between calendar milliseconds (os::Clock) and HostTimeDate.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_types.h"

namespace host {

inline constexpr uint32_t kTicksPerDay = 8'640'000;
// The Julian day number of 1970-01-01.
inline constexpr uint32_t kJulianDayOfEpoch = 2'440'588;

// The local date and time of a calendar instant.
HostTimeDate LocalTimeDate(int64_t calendar_millis);
// "YYYY-MM-DD HH:MM:SS" of a time.
std::string FormatTimeDate(const HostTimeDate& time);
// A time as one number (day and ticks), for storage and ordering.
inline int64_t TimeKey(const HostTimeDate& t) {
  return static_cast<int64_t>(t.day) * kTicksPerDay + t.ticks;
}
inline HostTimeDate TimeFromKey(int64_t key) {
  return {static_cast<uint32_t>(key % kTicksPerDay), static_cast<uint32_t>(key / kTicksPerDay)};
}

}  // namespace host

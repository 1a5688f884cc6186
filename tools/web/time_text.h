// Times of the status page. Everything is kept as the host's time key
// (host::TimeKey: Julian day * 8,640,000 + hundredths since local
// midnight), the order of the page log's time items and of kivra.log's
// local time stamps alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

inline constexpr int64_t kTicksPerDay = 8'640'000;

// "YYYY-MM-DD HH:MM:SS" of a time key.
std::string TimeText(int64_t key);
// "YYYY-MM-DD" of a Julian day.
std::string DayText(int64_t day);
// The Julian day of "YYYY-MM-DD"; nothing for anything else or a date
// that does not exist.
std::optional<int64_t> ParseDay(std::string_view text);
// The time key of a kivra.log stamp "YYYY-MM-DD HH:MM:SS".
std::optional<int64_t> ParseStamp(std::string_view text);

}  // namespace web

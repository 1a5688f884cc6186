/*
 * Reads the two reply limits from the settings file, computes the checksum of a block, and cleans
 * text so that control characters and characters above 127 do not get into one. Reading the limits
 * reports no error: whatever cannot be read leaves the defaults that TapSettings starts with.
 * Cleaning overwrites the caller's buffer, while the field variant works on a copy and cuts it to
 * the new length.
 */
#include "gateway/transport/tap_protocol.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <limits>

#include "os/files.h"

namespace gateway {
namespace {

constexpr size_t kSettingsReadMax = 100;

// Reads the optional sign and decimal digits after position *at (leading
// blanks and tabs skipped). False when there is no digit or the value does
// not lie between 0 and max.
bool ReadNumber(std::string_view text, size_t* at, int64_t max, int64_t* value) {
  size_t i = *at;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  size_t digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Once v is above max it stops growing, so a long row of digits cannot overflow it. With max
    // 65535, "700001" stops at 70000 and is refused, yet its last digit is still skipped so that
    // *at ends after the number.
    if (v <= max) v = v * 10 + (text[i] - '0');
    ++i;
    ++digits;
  }
  *at = i;
  if (digits == 0 || negative || v > max) return false;
  *value = v;
  return true;
}

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Continuation bytes a UTF-8 lead byte announces (0: not a lead byte).
size_t Continuations(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return 1;
  if (c >= 0xE0 && c <= 0xEF) return 2;
  if (c >= 0xF0 && c <= 0xF4) return 3;
  return 0;
}

}  // namespace

TapSettings TapReadSettings() {
  TapSettings settings;
  uint16_t error = 0;
  int fd = os::OpenExisting(kTapSettingsFile, O_RDONLY, &error);
  if (fd < 0) return settings;
  os::UniqueFd file(fd);
  // Others may neither read nor write it while it is read.
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return settings;
  char buffer[kSettingsReadMax];
  size_t have = 0;
  while (have < sizeof buffer) {
    ssize_t n = ::read(file.get(), buffer + have, sizeof buffer - have);
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  std::string_view text(buffer, have);
  size_t at = text.find('=');
  if (at == std::string_view::npos) return settings;
  ++at;
  int64_t value = 0;
  if (ReadNumber(text, &at, std::numeric_limits<uint16_t>::max(), &value)) {
    settings.replyByteLimit = static_cast<uint16_t>(value);
  }
  // ReadNumber moves at past the digits even when it refuses the value, so a bad first number does
  // not keep the second limit from being read.
  at = text.find('=', at);
  if (at == std::string_view::npos) return settings;
  ++at;
  if (ReadNumber(text, &at, std::numeric_limits<uint32_t>::max(), &value)) {
    settings.replyTimeout = static_cast<uint32_t>(value);
  }
  return settings;
}

std::string TapChecksum(std::string_view block) {
  unsigned sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c) & 0x7Fu;
  sum &= 0xFFFu;
  std::string out(3, '0');
  // Values above 9 run on in ASCII after '9' rather than turning into letters: a sum of 0x17B
  // gives "17;".
  out[0] = static_cast<char>('0' + ((sum >> 8) & 0xF));
  out[1] = static_cast<char>('0' + ((sum >> 4) & 0xF));
  out[2] = static_cast<char>('0' + (sum & 0xF));
  return out;
}

size_t TapCleanText(std::span<char> text) {
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      text[out++] = ' ';
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      text[out++] = ' ';
    } else if (c > 0x7F) {
      size_t more = Continuations(c);
      size_t j = 0;
      while (j < more && i + 1 + j < text.size() &&
             IsContinuation(static_cast<unsigned char>(text[i + 1 + j]))) {
        ++j;
      }
      // A broken sequence gives up only its lead byte here, and its remaining bytes each become
      // "?" in later rounds. E2 82 AC gives one "?", but E2 82 at the end of the text gives two.
      if (j == more) i += more;  // a whole sequence: one character
      text[out++] = '?';
    } else {
      text[out++] = static_cast<char>(c);
    }
  }
  return out;
}

std::string TapCleanField(std::string_view field) {
  std::string copy(field);
  copy.resize(TapCleanText(copy));
  return copy;
}

}  // namespace gateway

/*
 * Turns an error code into one bounded line of text, looking it up by type in the system's, the
 * installer's or the host's messages, and falls back to the bare number when no text was added.
 * Also deletes files, handing back the system error as a 16-bit code.
 */
#include "installer/toolkit/error_text.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "installer/toolkit/host_text.h"
#include "installer/toolkit/messages.h"
#include "os/clock.h"
#include "os/files.h"
#include "os/path.h"

namespace installer {
namespace {

// The line is built in a buffer of this size.
constexpr size_t kLineSize = 512;

// Builds a line that never grows beyond its room.
class Line {
 public:
  explicit Line(size_t room) : room_(room) {}
  // Append never lets the text outgrow the room, so this cannot wrap below zero.
  size_t left() const { return room_ - text_.size(); }
  // Appends as much of piece as fits; gives the characters appended.
  size_t Append(std::string_view piece) {
    piece = piece.substr(0, left());
    text_.append(piece);
    return piece.size();
  }
  const std::string& text() const { return text_; }

 private:
  size_t room_;
  std::string text_;
};

std::string LocalTime() {
  time_t now = static_cast<time_t>(os::CurrentClock().CalendarMillis() / 1000);
  tm local{};
  char buf[16] = "";
  // If the conversion fails, the buffer stays empty and the line simply has no time.
  if (::localtime_r(&now, &local) != nullptr) std::strftime(buf, sizeof buf, "%H:%M:%S ", &local);
  return buf;
}

}  // namespace

int GWErrorFormatText(uint32_t code, uint16_t type, uint16_t timeFlag, uint16_t indent,
                      const char* prefix, char* out, uint16_t outLength) {
  if (prefix == nullptr || out == nullptr || outLength == 0) return -1;
  // One place is kept for the NUL: outLength 80 gives room for 79 characters, 2000 gives 511.
  Line line(std::min<size_t>(outLength - 1u, kLineSize - 1));
  if (timeFlag != 0) line.Append(LocalTime());
  if (indent != 0) line.Append("    ");
  size_t prefixLength = std::strlen(prefix);
  // The prefix goes in whole or not at all, and must leave at least one place for the error text:
  // with 10 places left, a prefix of 10 is dropped.
  bool prefixAdded = prefixLength < line.left();
  if (prefixAdded) line.Append(prefix);

  size_t appended = 0;
  switch (type) {
    case kErrTypeSystem:
      if (code != 0) appended = line.Append(std::strerror(static_cast<int>(code)));
      break;
    case kErrTypeMessage:
      if (code < kMessageCount) appended = line.Append(GetMessage(static_cast<uint16_t>(code)));
      break;
    case kErrTypeHost: {
      char text[kLineSize];
      // Codes above 16 bits are refused, as the cast would turn them into other codes. The room is
      // at most 511, so with the NUL the size passed never exceeds the buffer.
      if (code <= UINT16_MAX && LoadHostText(static_cast<uint16_t>(code), text, line.left() + 1)) {
        appended = line.Append(text);
      }
      break;
    }
    default:
      std::fputs(GetMessage(kMsgUnknownErrorType), stdout);
      // Counting the prefix as text holds back the numeric fallback; without a prefix a nonzero
      // code still gets it.
      appended = prefixAdded ? prefixLength : 0;
      break;
  }
  if (appended == 0 && code != 0) {
    char fallback[96];
    // Code 5 gives "0x00000005,  5 (dec)" after the label.
    std::snprintf(fallback, sizeof fallback, "OS/STDLIB/VIM Error: 0x%08lX,  %lu (dec) ",
                  static_cast<unsigned long>(code), static_cast<unsigned long>(code));
    line.Append(fallback);
  }
  std::memcpy(out, line.text().data(), line.text().size());
  out[line.text().size()] = '\0';
  return 0;
}

// Call this right after the failing call, before another one can change errno.
int LastSystemError() { return errno; }

int RemoveFile(const char* path, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (path == nullptr) {
    *error = EINVAL;
    return -1;
  }
  std::optional<std::string> existing = os::ResolveExisting(path);
  // When no existing file is found, unlink still runs on the native path, so the failure brings a
  // system error code.
  std::string target = existing ? *existing : os::NativePath(path);
  if (::unlink(target.c_str()) != 0) {
    *error = static_cast<uint16_t>(LastSystemError());
    return -1;
  }
  return 0;
}

}  // namespace installer

// The characters, checksum, reply limits and text rules of the Telocator
// Alphanumeric Protocol as the gateway speaks it to a paging company.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace gateway {

// Control characters of the protocol.
inline constexpr char kStx = 0x02;
inline constexpr char kEtx = 0x03;
inline constexpr char kEot = 0x04;
inline constexpr char kAck = 0x06;
inline constexpr char kCr = 0x0D;
inline constexpr char kNak = 0x15;
inline constexpr char kEsc = 0x1B;
inline constexpr char kRs = 0x1E;

// The file of the two reply limits, in the task's current directory.
inline constexpr char kTapSettingsFile[] = "PGWTAP.INI";

// The reply limits: the wait for an answer ends when more characters than
// replyByteLimit have come without a decision, or when replyTimeout seconds
// have passed since the login or block was sent.
struct TapSettings {
  uint16_t replyByteLimit = 100;
  uint32_t replyTimeout = 15;
};

// Fixed values of the dialogue.
inline constexpr int kIdTries = 6;               // carriage returns sent for "ID="
inline constexpr uint16_t kIdSeconds = 2;        // wait for "ID=" after each
inline constexpr uint16_t kReadCapacity = 100;   // characters per read
inline constexpr uint16_t kLogoutReadCapacity = 15;
inline constexpr uint16_t kReadSeconds = 5;      // wait of one read
inline constexpr int kNakResends = 5;            // resends of a login or block
inline constexpr int kAttempts = 6;              // attempts of one page
inline constexpr int kLogoutReads = 3;
inline constexpr uint16_t kGoAheadSeconds = 5;   // extra wait for ESC "[p"
inline constexpr size_t kLoginMax = 63;          // longest login text

// Reads "PGWTAP.INI" of the current directory: the number after its first
// "=" is replyByteLimit, the number after the next "=" replyTimeout (only
// the first 100 characters are looked at). A missing file, a missing "="
// or a number that does not fit its limit keeps that limit's default.
TapSettings TapReadSettings();

// The three checksum characters of a block (from STX through ETX): the low
// 12 bits of the sum of the character codes, four bits per character from
// the highest, each written as '0' plus its value. Only the low 7 bits of
// each character count, as on a 7-bit line.
std::string TapChecksum(std::string_view block);

// Makes a field fit a 7-bit block without ending it early: a CR LF pair
// and every other control character becomes one blank; every character
// above 127 (a whole UTF-8 sequence counts as one character) becomes "?".
// Works in place; gives the new length (never longer).
size_t TapCleanText(std::span<char> text);
// The same for a copy of a short field (PIN, access code).
std::string TapCleanField(std::string_view field);

}  // namespace gateway

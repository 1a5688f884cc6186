/*
 * Turns command-line options into the settings of a simulated paging company, and turns accepted
 * pages into JSON lines. ParseCompanyOption is called with one argument at a time and gathers the
 * results in a CompanyCli, fetching an option's value through a callback supplied by the caller.
 * PageJsonLine works independently of the parsing and builds its text with JsonString, which keeps
 * the output plain ASCII on a single line.
 */
#include "tools/pagesim/company_cli.h"

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pagesim {
namespace {

// Accepts a decimal number that fills the whole text and fits 32 bits; "12x", an empty text and
// null fail and leave *out unchanged. errno is cleared first because strtoul sets it on overflow
// but does not reset it on success.
bool Count(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

void JsonString(std::string* out, std::string_view text) {
  *out += '"';
  // The bytes are taken as unsigned so that those from 0x80 up do not compare as negative.
  for (unsigned char c : text) {
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          *out += hex;
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
  *out += '"';
}

}  // namespace

// The return value tells whether the option belongs here, and *ok whether its value was usable, so
// a caller has to look at both: a bad number gives true with *ok false. value() is called only for
// options that take one, so a flag does not consume the next argument.
bool ParseCompanyOption(std::string_view arg, const std::function<const char*()>& value,
                        CompanyCli* cli, bool* ok) {
  // Zero is a valid count for the two NAK options, where it means none, but is refused for those
  // that name the Nth event or a limit.
  CompanyOptions& o = cli->options;
  *ok = true;
  // Nothing to store: the option only has the effect of setting enabled below.
  if (arg == "--company") {
  } else if (arg == "--pages") {
    const char* v = value();
    *ok = v != nullptr && *v != '\0';
    if (*ok) cli->pagesFile = v;
  } else if (arg == "--password") {
    // Unlike the other texts, the password may be empty; only a missing value is an error.
    const char* v = value();
    *ok = v != nullptr;
    if (*ok) o.password = v;
  } else if (arg == "--reject-pin") {
    const char* v = value();
    *ok = v != nullptr && *v != '\0';
    if (*ok) o.rejectPins.insert(v);
  } else if (arg == "--reject-text") {
    const char* v = value();
    *ok = v != nullptr && *v != '\0';
    if (*ok) o.rejectTexts.emplace_back(v);
  } else if (arg == "--id-after") {
    *ok = Count(value(), &o.idAfterReturns) && o.idAfterReturns > 0;
  } else if (arg == "--no-id") {
    o.noId = true;
  } else if (arg == "--nak-logins") {
    *ok = Count(value(), &o.nakLogins);
  } else if (arg == "--nak-blocks") {
    *ok = Count(value(), &o.nakBlocks);
  } else if (arg == "--no-go-ahead") {
    o.noGoAhead = true;
  } else if (arg == "--rs-at-logout") {
    o.rsAtLogout = true;
  } else if (arg == "--disconnect-after") {
    *ok = Count(value(), &o.disconnectAfter) && o.disconnectAfter > 0;
  } else if (arg == "--max-blocks") {
    *ok = Count(value(), &o.maxBlocks) && o.maxBlocks > 0;
  } else if (arg == "--silent") {
    o.silent = true;
  } else if (arg == "--reply-noise") {
    const char* v = value();
    *ok = v != nullptr && *v != '\0';
    if (*ok) o.replyNoise = v;
  } else if (arg == "--echo") {
    o.echo = true;
  } else if (arg == "--garbage") {
    // Parsed into a local first, so garbageSeed is assigned only after a valid number; 0 is
    // accepted as a seed.
    uint32_t seed = 0;
    *ok = Count(value(), &seed);
    if (*ok) o.garbageSeed = seed;
  } else if (arg == "--drop-after-ack") {
    *ok = Count(value(), &o.dropAfterAck) && o.dropAfterAck > 0;
  } else if (arg == "--eot-after-ack") {
    *ok = Count(value(), &o.eotAfterAck) && o.eotAfterAck > 0;
  } else {
    // Returns before enabled is set, so an option meant for another parser does not switch the
    // company on.
    return false;
  }
  // Each option recognized above implies --company, even one whose value was refused.
  cli->enabled = true;
  return true;
}

const char* CompanyUsage() {
  // A string literal, so the pointer stays valid for the whole run and must not be freed.
  return "paging company (after CONNECT; without these options the far end echoes):\n"
         "  --company           answer as a TAP paging company\n"
         "  --pages FILE        append every accepted page to FILE (JSON lines)\n"
         "  --password TEXT     the login's password (default: any is taken)\n"
         "  --reject-pin PIN    answer pages to PIN with RS (repeatable)\n"
         "  --reject-text TEXT  answer pages whose text holds TEXT with RS (repeatable)\n"
         "  --id-after N        answer the Nth carriage return with \"ID=\" (default 1)\n"
         "  --no-id             never answer \"ID=\"\n"
         "  --nak-logins N      NAK the first N logins\n"
         "  --nak-blocks N      NAK the first N blocks\n"
         "  --no-go-ahead       ACK a login without ESC \"[p\"\n"
         "  --rs-at-logout      answer the logout with RS\n"
         "  --disconnect-after N  ESC EOT to the block after N blocks of a call\n"
         "  --max-blocks N      more than N blocks in a call get ESC EOT\n"
         "  --silent            never answer after CONNECT\n"
         "  --reply-noise TEXT  send TEXT ahead of every answer\n"
         "  --echo              send every byte received straight back (local echo)\n"
         "  --garbage SEED      answer with random bytes (seeded) instead of TAP\n"
         "  --drop-after-ack N  hang up without a word after the Nth ACK of a call\n"
         "  --eot-after-ack N   ESC EOT and hang up right after the Nth ACK of a call\n";
}

// calendarMillis counts from the Unix epoch and is written in UTC: 1500 gives
// "1970-01-01T00:00:01.500Z".
std::string PageJsonLine(const AcceptedPage& page, int64_t calendarMillis) {
  time_t seconds = static_cast<time_t>(calendarMillis / 1000);
  tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(calendarMillis % 1000));
  std::string line = "{\"pin\":";
  JsonString(&line, page.pin);
  line += ",\"text\":";
  JsonString(&line, page.text);
  line += ",\"time\":\"";
  line += stamp;
  line += "\",\"call\":" + std::to_string(page.call);
  // Both fields are written as soon as one of them is set, the other then as an empty string; a
  // page with neither gets no such keys.
  if (!page.senderId.empty() || !page.messageId.empty()) {
    line += ",\"senderID\":";
    JsonString(&line, page.senderId);
    line += ",\"messageID\":";
    JsonString(&line, page.messageId);
  }
  // Line breaks inside the texts were escaped, so this is the record's only newline and appended
  // records stay one per line.
  line += "}\n";
  return line;
}

}  // namespace pagesim

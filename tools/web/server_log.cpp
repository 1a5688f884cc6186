/*
 * Turns the lines of the gateway's log into events, and its page-not-sent lines into rows of the
 * page list. Refresh reads what was added since the last call and matches each finished line
 * against patterns made from the gateway's own message texts. Pair then carries the service and
 * PIN from a detail line to the page-not-sent line after it, so lines must pass through it in file
 * order. Collect and At look only at the events held in memory and show the log as of the last
 * Refresh.
 */
#include "tools/web/server_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <set>

#include "gateway/messages.h"
#include "host/host.h"
#include "os/files.h"
#include "tools/web/time_text.h"

namespace web {
namespace {

using namespace gateway;

struct Role {
  uint16_t message;
  EventKind kind;
};

// The gateway's messages that the status page shows as more than an error.
// Every other message the gateway logs at the level of an error or a
// warning (gateway/messages.cpp) is an error.
constexpr Role kRoles[] = {
    {kMsgStarted, EventKind::kStarted},
    {kMsgShutdown, EventKind::kStopped},
    {kMsgTerminating, EventKind::kStopped},
    {kMsgServiceLoaded, EventKind::kServiceLoaded},
    {kMsgServiceUnloaded, EventKind::kServiceUnloaded},
    {kMsgDailyStatistics, EventKind::kSummaryPosted},
    {kMsgPageSent, EventKind::kPageSent},
    {kMsgPageNotSent, EventKind::kPageNotSent},
    {kMsgWctpNotDelivered, EventKind::kPageDetail},
    {kMsgRetryGaveUp, EventKind::kPageDetail},
    {kMsgRetryLater, EventKind::kPageRetry},
};

// A detail line belongs to the page-not-sent line after it within this
// time (the gateway logs them one after the other).
constexpr int64_t kDetailWindow = 60'000;  // ten minutes in hundredths

// The reasons the gateway's and the host's statuses stand for, which a
// line can carry after ": ".
const std::vector<std::string>& KnownReasons() {
  static const std::vector<std::string> reasons = [] {
    std::vector<std::string> r;
    for (const MessageText& m : GatewayMessages()) {
      // A text with a "%s" is left out, since its literal form would not appear in a line.
      if (m.text.find("%s") == std::string_view::npos && !m.text.empty()) r.emplace_back(m.text);
    }
    char text[256];
    for (uint16_t n = 1; n < 2048; ++n) {
      if (HostLoadString(kHostModule, n, text, sizeof text) > 0) r.emplace_back(text);
    }
    return r;
  }();
  return reasons;
}

bool IsReason(std::string_view text) {
  if (text.rfind("status ", 0) == 0 && text.size() > 7 &&
      std::all_of(text.begin() + 7, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  for (const std::string& r : KnownReasons()) {
    // Compared as a prefix, so a reason may have more text after it.
    if (text.rfind(r, 0) == 0) return true;
  }
  return false;
}

// "ARG: REASON" with the reason one of the known ones (a sender's name may
// hold ": " too); else split at the first ": ".
void SplitReason(std::string_view rest, std::string* arg, std::string* reason) {
  // With "Ann: Lee: status 12", "Lee: status 12" is tried first; if that is no known reason, the
  // next split gives the argument "Ann: Lee" and the reason "status 12". Without any ": " the
  // whole text is the argument and the reason stays empty.
  size_t first = rest.find(": ");
  for (size_t at = first; at != std::string_view::npos; at = rest.find(": ", at + 1)) {
    if (IsReason(rest.substr(at + 2))) {
      first = at;
      break;
    }
  }
  *arg = rest.substr(0, first);
  *reason = first == std::string_view::npos ? std::string() : std::string(rest.substr(first + 2));
}

struct Pattern {
  uint16_t message;
  EventKind kind;
  std::vector<std::string> pieces;  // the text split at each "%s"
};

Pattern PatternOf(uint16_t message, EventKind kind) {
  std::string_view text = GatewayMessageText(message);
  Pattern pattern{message, kind, {}};
  // A text with n marks gives n + 1 pieces, so there is at least one, as Match needs. "A %s B %s"
  // becomes "A ", " B " and an empty last piece.
  for (size_t at = text.find("%s");; at = text.find("%s")) {
    pattern.pieces.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 2);
  }
  return pattern;
}

const std::vector<Pattern>& Patterns() {
  static const std::vector<Pattern> patterns = [] {
    std::vector<Pattern> p;
    // Roles go in first because MatchGatewayLine takes the first pattern that fits; a line that
    // also fits an error's text keeps its role.
    for (const Role& role : kRoles) p.push_back(PatternOf(role.message, role.kind));
    for (const MessageText& m : GatewayMessages()) {
      bool has_role = std::any_of(std::begin(kRoles), std::end(kRoles),
                                  [&m](const Role& r) { return r.message == m.number; });
      // A bare "%s" would match every line.
      if (has_role || m.level > kHostLogWarning || m.text == "%s") continue;
      p.push_back(PatternOf(m.number, EventKind::kError));
    }
    return p;
  }();
  return patterns;
}

std::optional<LogEvent> Match(const Pattern& p, std::string_view text) {
  const std::string& head = p.pieces.front();
  if (text.rfind(head, 0) != 0) return std::nullopt;
  LogEvent event;
  event.message = p.message;
  event.kind = p.kind;
  std::string_view rest = text.substr(head.size());
  // Without arguments the line must be the text itself, alone or followed by ": " and a reason.
  if (p.pieces.size() == 1) {
    if (rest.empty()) return event;
    if (rest.rfind(": ", 0) != 0) return std::nullopt;
    event.reason = rest.substr(2);
    return event;
  }
  // Each argument but the last ends at the first place where the next piece is found, so it is the
  // shortest that fits.
  for (size_t i = 1; i + 1 < p.pieces.size(); ++i) {
    size_t at = rest.find(p.pieces[i]);
    if (at == std::string_view::npos) return std::nullopt;
    event.args.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + p.pieces[i].size());
  }
  const std::string& tail = p.pieces.back();
  bool matched = false;
  // The text ends in its last argument, so no fixed words show where a reason begins.
  if (tail.empty()) {
    std::string arg;
    SplitReason(rest, &arg, &event.reason);
    event.args.push_back(std::move(arg));
    matched = true;
  }
  // The last piece counts only at the end of the line or before ": ", since the argument may
  // contain the same words. With the piece " gone" and the rest "a gone b gone: busy", the first
  // find is passed over and the second gives "a gone b" and "busy".
  for (size_t at = rest.find(tail); !matched && at != std::string_view::npos;
       at = rest.find(tail, at + 1)) {
    std::string_view after = rest.substr(at + tail.size());
    if (!after.empty() && after.rfind(": ", 0) != 0) continue;
    event.args.emplace_back(rest.substr(0, at));
    if (!after.empty()) event.reason = after.substr(2);
    matched = true;
  }
  if (!matched) return std::nullopt;
  for (const std::string& a : event.args) event.arg += (event.arg.empty() ? "" : " ") + a;
  return event;
}

constexpr size_t kStampWidth = 21;  // "YYYY-MM-DD HH:MM:SS  "

}  // namespace

std::optional<LogEvent> MatchGatewayLine(std::string_view text) {
  for (const Pattern& p : Patterns()) {
    if (std::optional<LogEvent> event = Match(p, text)) {
      event->text = text;
      return event;
    }
  }
  return std::nullopt;
}

bool IsCarrierRefusal(std::string_view reason) {
  // Only the words before the carrier's own text are fixed, so the comparison stops at the "%s".
  std::string_view carrier = GatewayMessageText(kMsgRejectedByCarrier);
  carrier = carrier.substr(0, carrier.find("%s"));
  return reason.rfind(GatewayMessageText(kMsgRejectedByCompany), 0) == 0 ||
         reason.rfind(carrier, 0) == 0;
}

namespace {

// The page's service and PIN, and what happened to it, from a detail or
// retry line: WCTP's "DOMAIN PIN: what happened"; the retries' PIN,
// DOMAIN, attempts and seconds or minutes.
void ReadDetail(LogEvent* event) {
  const std::vector<std::string>& a = event->args;
  if (event->message == kMsgRetryLater || event->message == kMsgRetryGaveUp) {
    // With another number of arguments the service, PIN and detail stay empty.
    if (a.size() != 4) return;
    event->pin = a[0];
    event->domain = a[1];
    event->detail = event->message == kMsgRetryLater
                        ? "attempt " + a[2] + " failed, next attempt in " + a[3] + " seconds"
                        : "not sent after " + a[2] + " attempts in " + a[3] + " minutes";
    return;
  }
  // Match may have split at a later ": " than the one after the PIN, so the line is put together
  // again and cut at the first. "sky.pager 5550001: Unknown: status 12" gives the detail "Unknown:
  // status 12".
  std::string all = event->arg + (event->reason.empty() ? "" : ": " + event->reason);
  size_t colon = all.find(": ");
  std::string who = all.substr(0, colon);
  size_t blank = who.find(' ');
  event->domain = who.substr(0, blank);
  event->pin = blank == std::string::npos ? "" : who.substr(blank + 1);
  event->detail = colon == std::string::npos ? "" : all.substr(colon + 2);
}

}  // namespace

bool ServerLog::Refresh() {
  os::UniqueFd fd(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  // The events read earlier are kept when the log cannot be opened or is not a regular file.
  if (!fd.valid() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // Another inode or device means the log was replaced, and a size below offset_ that it was cut
  // short. Offsets and events from before no longer fit the file, so reading starts afresh.
  if (st.st_ino != inode_ || st.st_dev != device_ || size < offset_) {
    events_.clear();
    detail_.reset();
    inode_ = st.st_ino;
    device_ = st.st_dev;
    truncated_ = size > kLogReadLimit;
    offset_ = truncated_ ? size - kLogReadLimit : 0;
    // A start in the middle of the log begins in the middle of a line.
    skip_partial_ = offset_ > 0;
  }
  std::string pending;
  uint64_t line_start = offset_;
  std::array<char, 1 << 16> buffer;
  uint64_t at = offset_;
  while (at < size) {
    ssize_t n = pread(fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(at));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[static_cast<size_t>(i)];
      if (c != '\n') {
        pending += c;
        continue;
      }
      // The flag stays set over later calls until a line end has been seen.
      if (skip_partial_) {
        skip_partial_ = false;
      } else if (pending.size() > kStampWidth) {
        // The stamp proper is 19 characters; the two blanks after it make up kStampWidth.
        std::optional<int64_t> when = ParseStamp(std::string_view(pending).substr(0, 19));
        std::optional<LogEvent> event =
            when ? MatchGatewayLine(std::string_view(pending).substr(kStampWidth)) : std::nullopt;
        if (event) {
          event->offset = line_start;
          event->when = *when;
          // Must come before the event is moved into events_, because Pair fills in its service,
          // PIN and detail.
          Pair(&*event);
          events_.push_back(std::move(*event));
          if (events_.size() > kMaxEvents) events_.pop_front();
        }
      }
      pending.clear();
      // With a buffer read at 100 and the line end at index 20, the next line starts at 121.
      line_start = at + static_cast<uint64_t>(i) + 1;
    }
    at += static_cast<uint64_t>(n);
  }
  // A line still being written is read again next time.
  offset_ = line_start;
  return true;
}

void ServerLog::Pair(LogEvent* event) {
  switch (event->kind) {
    case EventKind::kPageDetail:
      ReadDetail(event);
      // A WCTP carrier's words and then the end of the page's retries: one
      // page, both said.
      if (detail_ && event->when - detail_->when <= kDetailWindow &&
          detail_->domain == event->domain && detail_->pin == event->pin) {
        std::string words = detail_->detail + "; " + event->detail;
        // Takes over the later line's time too, so the ten minutes run from the last detail.
        detail_ = *event;
        detail_->detail = std::move(words);
      } else {
        detail_ = *event;
      }
      return;
    case EventKind::kPageRetry:
      // The page waits: the detail before it was about this attempt.
      ReadDetail(event);
      detail_.reset();
      return;
    case EventKind::kPageNotSent:
      if (detail_ && event->when - detail_->when <= kDetailWindow) {
        event->domain = detail_->domain;
        event->pin = detail_->pin;
        event->detail = detail_->detail;
      }
      // Dropped even when too old to use, so that a detail serves one page at most.
      detail_.reset();
      return;
    case EventKind::kPageSent:
    case EventKind::kStarted:
    case EventKind::kStopped:
      // The detail must not pass to a page that fails after this one was sent, or after a start or
      // stop.
      detail_.reset();
      return;
    default:
      // Errors, service changes and summaries may stand between a detail and its page-not-sent
      // line without parting them.
      return;
  }
}

const LogEvent* ServerLog::At(uint64_t offset) const {
  // The binary search relies on events_ being in order of offset, which holds because Refresh
  // appends in file order and drops from the front. The pointer returned leads into events_, so
  // use it before the next Refresh.
  auto it = std::lower_bound(events_.begin(), events_.end(), offset,
                             [](const LogEvent& e, uint64_t o) { return e.offset < o; });
  return it != events_.end() && it->offset == offset ? &*it : nullptr;
}

PageRow ServerLog::RowOf(const LogEvent& event) {
  PageRow row;
  row.source = RowSource::kServerLog;
  row.when = event.when;
  row.offset = event.offset;
  row.sender = event.arg;
  row.reason = event.reason;
  row.domain = event.domain;
  row.pin = event.pin;
  row.detail = event.detail;
  row.outcome = IsCarrierRefusal(event.reason) ? Outcome::kRefused : Outcome::kFailed;
  return row;
}

HostStatus ServerLog::Collect(const PageFilter& filter, size_t limit, std::vector<PageRow>* rows,
                              size_t* total) {
  rows->clear();
  *total = 0;
  // Lines of pages not sent can only give refused or failed rows; which of the two is known once
  // RowOf has looked at the reason, so Matches tests that.
  if (filter.outcome == Outcome::kDelivered || filter.outcome == Outcome::kWaiting) return kHostOk;
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->kind != EventKind::kPageNotSent) continue;
    PageRow row = RowOf(*it);
    if (!filter.Matches(row)) continue;
    // The scan goes on past the limit because the total counts every match.
    ++*total;
    if (rows->size() < limit) rows->push_back(std::move(row));
  }
  return kHostOk;
}

}  // namespace web

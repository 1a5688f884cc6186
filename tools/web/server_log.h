// The gateway's lines in the server log (kivra.log), as the status page
// reads them: started and stopped, services loaded, pages sent and not
// sent (with the reason), attempts that failed and are tried again, and
// the errors and warnings it logs (its messages of those levels). A line
// that tells what became of a page with its service and PIN (WCTP's "page
// not delivered", the end of a page's retries) lends them to the
// page-not-sent line that follows it. Each line is matched
// against the exact text of the gateway's message (gateway/messages.h);
// the table in server_log.cpp says which messages count as more than an
// error. Other lines are passed over.
//
// The log is read once and then only what was appended to it; a log that
// was replaced (another inode) or cut short is read again from its start.
// A log larger than kLogReadLimit is read from that many bytes before its
// end. At most kMaxEvents events are kept, the newest.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/web/page_rows.h"

namespace web {

inline constexpr uint64_t kLogReadLimit = 64ull << 20;
inline constexpr size_t kMaxEvents = 200'000;

enum class EventKind {
  kStarted,         // the gateway started (the argument: its version)
  kStopped,
  kServiceLoaded,   // the argument: the service's domain
  kServiceUnloaded,
  kSummaryPosted,   // a service's daily summary was stored
  kPageSent,        // the argument: the sender
  kPageNotSent,     // the argument: the sender; the reason: why
  kPageDetail,      // what became of one page, naming its service and PIN
  kPageRetry,       // an attempt failed, the page is tried again (service, PIN, when)
  kError,
};

struct LogEvent {
  uint64_t offset = 0;  // where the line starts in kivra.log
  int64_t when = 0;     // time key of the line's stamp
  uint16_t message = 0;
  EventKind kind = EventKind::kError;
  std::string arg;      // the message's arguments joined by blanks ("" when none)
  std::vector<std::string> args;  // each of them
  std::string reason;   // the text after the message: the status's text and detail
  std::string text;     // the line without its stamp
  // kPageDetail and kPageRetry, and kPageNotSent after a detail: the page's
  // service and PIN, and what the detail line said happened.
  std::string domain, pin, detail;
};

// Matches one line's text (without the stamp) against the table; nothing
// for a line that is none of the gateway's messages the table names.
std::optional<LogEvent> MatchGatewayLine(std::string_view text);

// A page not sent was refused by the paging company (the carrier's reason,
// TAP's or a WCTP carrier's) rather than failed on the gateway's side.
bool IsCarrierRefusal(std::string_view reason);

class ServerLog : public PageSource {
 public:
  explicit ServerLog(std::string path) : path_(std::move(path)) {}

  // Reads what was appended since the last call. False when the log cannot
  // be read (the events read before are kept).
  bool Refresh();
  const std::deque<LogEvent>& events() const { return events_; }
  // The event of the line starting at `offset`.
  const LogEvent* At(uint64_t offset) const;
  // Whether the start of the log was not read (it was too large).
  bool truncated() const { return truncated_; }

  // The pages not sent, as rows of the page list.
  HostStatus Collect(const PageFilter& filter, size_t limit, std::vector<PageRow>* rows,
                     size_t* total) override;
  std::string Name() const override { return "kivra.log"; }
  static PageRow RowOf(const LogEvent& event);

 private:
  // Gives a page-not-sent line the service and PIN of the detail line
  // before it.
  void Pair(LogEvent* event);

  std::string path_;
  ino_t inode_ = 0;
  dev_t device_ = 0;
  uint64_t offset_ = 0;  // the next byte to read: the start of a line
  bool truncated_ = false;
  bool skip_partial_ = false;  // the next line read is the rest of a line
  std::optional<LogEvent> detail_;  // a detail line not yet followed by its page
  std::deque<LogEvent> events_;
};

}  // namespace web

// What the mail scan has done with each recipient of the messages still in
// a mail file, kept for the whole run and on the disk, so that a gateway
// that dies in the middle of a scan neither pages a recipient twice nor
// reports one twice to the router, and a recipient whose page waits to be
// tried again keeps its place. A message is known by its mail file, its
// DocumentId and its posting time (a removed message's DocumentId may be
// given to a new one).
//
// Per recipient the journal holds its last step: "paged" with the outcome
// and the pages the company accepted (written as soon as PageSend has
// answered), "waiting" for a page that failed for a passing reason and is
// tried again later (with the time of its first attempt, the attempts made
// and the time before which it is not tried again), or "reported" (once
// the router has been told). The next scan skips reported recipients,
// reports paged ones without paging them again, and pages waiting ones once
// their time has come. Entries of a message go when the message has left
// the mail file.
//
// The file is "PGWSCAN.JNL" in the gateway's data directory (mode 0640, a
// link at its name refused), one entry a line; a line cut short by a crash
// is passed over. Entries are not flushed to the disk one by one: a system
// crash (not a killed process) may lose the last ones, and then a page goes
// out again rather than not at all. A step that cannot be written stays in
// memory, so that this run never pages the recipient again; Flush writes
// it later.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "gateway/page_message.h"
#include "host/host_types.h"

namespace gateway {

inline constexpr char kScanJournalFile[] = "PGWSCAN.JNL";

struct MessageKey {
  std::string mailFile;
  DocumentId id = 0;
  std::string posted;
  auto operator<=>(const MessageKey&) const = default;
};

struct RecipientStep {
  enum class Kind : char { kPaged = 'P', kWaiting = 'W', kReported = 'R' };
  Kind kind = Kind::kPaged;
  uint16_t status = 0;           // the (last) outcome: 0 sent, else the reason
  std::vector<PageSent> sent{};  // the pages the company accepted so far
  int64_t firstAttempt = 0;      // waiting: calendar milliseconds of the first attempt
  uint32_t attempts = 0;         // waiting: attempts made
  int64_t nextAttempt = 0;       // waiting: not tried again before this
  // Not kept on the disk: the outcome was counted and logged in this run.
  bool accounted = false;

  bool reported() const { return kind == Kind::kReported; }
  bool waiting() const { return kind == Kind::kWaiting; }
};

class ScanJournal {
 public:
  enum class Problem { kNone, kNotAFile, kUnreadable };

  // Reads the journal at path (a missing file is an empty journal). A name
  // that holds a link or anything but a regular file, or a file that
  // cannot be read, is left alone and reported by problem().
  explicit ScanJournal(std::string path);

  Problem problem() const { return problem_; }

  // What was recorded for the recipient, if anything.
  std::optional<RecipientStep> Find(const MessageKey& message, uint16_t recipient) const;

  // Records the recipient's step in memory and on the disk (in one write,
  // so that a kill never leaves half of it). False when the disk could not
  // take it; the step is kept for Flush.
  bool Record(const MessageKey& message, uint16_t recipient, RecipientStep step);

  // Marks the recipient's outcome as counted and logged (memory only).
  void MarkAccounted(const MessageKey& message, uint16_t recipient);

  // Writes the steps that earlier Records could not (the journal anew).
  // True when the disk holds every step.
  bool Flush();

  // The message has left the mail file: its entries are dropped.
  void Forget(const MessageKey& message);

  // Drops the entries of the mail file's messages that are not in it any
  // more (a crash came between a removal and its Forget).
  void Retain(std::string_view mailFile, const std::set<DocumentId>& present);

  // Writes the journal again with only the entries still needed (at the
  // end of a scan); removes the file when nothing is left.
  void Compact();

  const std::string& path() const { return path_; }

 private:
  bool Rewrite();

  std::string path_;
  Problem problem_ = Problem::kNone;
  std::map<std::tuple<MessageKey, uint16_t>, RecipientStep> steps_;
  bool dirty_ = false;    // entries were dropped since the file was last written whole
  bool unsaved_ = false;  // a step is missing on the disk
};

// The journal's place: the data directory dataDirectory, else (missing or
// empty) the current directory.
std::string ScanJournalPath(std::optional<std::string> dataDirectory);

}  // namespace gateway

// What the mail scan has done with each recipient of the messages still in
// a mail file, kept on the disk so that a gateway that dies in the middle
// of a scan neither pages a recipient twice nor reports one twice to the
// router. A message is known by its mail file, its DocumentId and its
// posting time (a removed message's DocumentId may be given to a new one).
//
// Per recipient the journal holds at most two steps: "paged" with the
// outcome (written as soon as PageSend has answered) and "reported" (once
// the router has been told). The next scan of the message skips reported
// recipients and reports paged ones without paging them again. Entries of
// a message go when the message has left the mail file.
//
// The file is "PGWSCAN.JNL" in the gateway's data directory, one entry a
// line; a line cut short by a crash is passed over. Entries are not flushed
// to the disk one by one: a system crash (not a killed process) may lose
// the last ones, and then a page goes out again rather than not at all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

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
  bool reported = false;
  uint16_t status = 0;  // PageSend's answer: 0 sent, else the reason
};

class ScanJournal {
 public:
  // Reads the journal at path (a missing file is an empty journal).
  explicit ScanJournal(std::string path);

  // What was recorded for the recipient, if anything.
  std::optional<RecipientStep> Find(const MessageKey& message, uint16_t recipient) const;

  // Records a step before it returns (in one write, so that a kill never
  // leaves half of it). False when the journal cannot be written (the scan
  // then goes on without protection).
  bool RecordPaged(const MessageKey& message, uint16_t recipient, uint16_t status);
  bool RecordReported(const MessageKey& message, uint16_t recipient, uint16_t status);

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
  bool Record(const MessageKey& message, uint16_t recipient, RecipientStep step);

  std::string path_;
  std::map<std::tuple<MessageKey, uint16_t>, RecipientStep> steps_;
  bool dirty_ = false;
};

// The journal's place: the data directory dataDirectory, else (missing or
// empty) the current directory.
std::string ScanJournalPath(std::optional<std::string> dataDirectory);

}  // namespace gateway

/*
 * Keeps the last step of each recipient in a map and mirrors it to a text file, so that a
 * restarted scan goes on where the last one stopped. The constructor replays the file into the
 * map, and lookups then use the map alone. Record changes the map first and then appends one line,
 * while Forget and Retain change only the map and set dirty_. Rewrite brings the file back in line
 * with the map: Flush calls it after a failed append, Compact also after dropped entries.
 */
#include "gateway/task/scan_journal.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>

#include "os/durable_file.h"
#include "os/own_files.h"
#include "os/path.h"
#include "os/scratch_file.h"

namespace gateway {
namespace {

// One entry: step ("P" paged, "W" waiting, "R" reported), status,
// recipient, DocumentId, posting time, mail file, separated by tabs; then,
// as "name=value" fields, the pages accepted ("sent=part:length,...") and
// for a waiting recipient "first=", "tries=" and "next="; a line feed ends
// it. Older journals have the first six fields only.
std::string Line(const MessageKey& m, uint16_t recipient, const RecipientStep& step) {
  // The enum's values are the letters themselves, so the cast gives the first field. A waiting
  // recipient 2 with status 5 and part 1 accepted at length 160 starts with W, 5 and 2 and ends
  // with sent=1:160 and the three retry fields.
  std::string line(1, static_cast<char>(step.kind));
  line += '\t' + std::to_string(step.status) + '\t' + std::to_string(recipient) + '\t' +
          std::to_string(m.id) + '\t' + m.posted + '\t' + m.mailFile;
  if (!step.reported()) {
    std::string sent;
    for (const PageSent& s : step.sent) {
      sent += (sent.empty() ? "" : ",") + std::to_string(s.part) + ':' + std::to_string(s.length);
    }
    if (!sent.empty()) line += "\tsent=" + sent;
  }
  if (step.waiting()) {
    line += "\tfirst=" + std::to_string(step.firstAttempt) +
            "\ttries=" + std::to_string(step.attempts) +
            "\tnext=" + std::to_string(step.nextAttempt);
  }
  return line + '\n';
}

template <typename T>
bool Number(std::string_view text, T* value) {
  // from_chars checks the range of T and stops at the first character that does not fit a number,
  // so both tests are needed: for a uint16_t, 65536 fails on ec and 12x on end.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool SentList(std::string_view text, std::vector<PageSent>* sent) {
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    size_t colon = item.find(':');
    PageSent s;
    if (colon == std::string_view::npos || !Number(item.substr(0, colon), &s.part) ||
        !Number(item.substr(colon + 1), &s.length)) {
      return false;
    }
    sent->push_back(s);
    // For 1:160,2:80 the first pass leaves 2:80 and the second leaves nothing. An empty list is
    // accepted and adds no page.
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  }
  return true;
}

// Reads the optional "name=value" fields into step; false on a bad one.
bool Extras(const std::vector<std::string_view>& fields, RecipientStep* step) {
  for (size_t i = 6; i < fields.size(); ++i) {
    std::string_view f = fields[i];
    size_t eq = f.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view name = f.substr(0, eq), value = f.substr(eq + 1);
    bool ok = name == "sent"    ? SentList(value, &step->sent)
              : name == "first" ? Number(value, &step->firstAttempt)
              : name == "tries" ? Number(value, &step->attempts)
              : name == "next"  ? Number(value, &step->nextAttempt)
                                : true;  // a later field this reader does not know
    if (!ok) return false;
  }
  return true;
}

// Tabs and line ends would break an entry apart.
bool Writable(const MessageKey& m) {
  return m.mailFile.find_first_of("\t\r\n") == std::string::npos &&
         m.posted.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

ScanJournal::ScanJournal(std::string path) : path_(std::move(path)) {
  struct stat st {};
  // lstat looks at the name itself, so a link fails the regular-file test below instead of being
  // followed.
  if (::lstat(path_.c_str(), &st) != 0) {
    if (errno != ENOENT) problem_ = Problem::kUnreadable;
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    problem_ = Problem::kNotAFile;
    return;
  }
  std::optional<std::string> content = os::ReadWholeFile(path_);
  if (!content) {
    problem_ = Problem::kUnreadable;
    return;
  }
  const std::string& text = *content;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // cut short by a crash
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
      size_t tab = line.find('\t', from);
      // Empty fields are kept, because the fields are picked by position afterwards.
      fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    if (fields.size() < 6 || fields[0].size() != 1) continue;
    RecipientStep step;
    const char kind = fields[0][0];
    // Checked before the cast, so that step.kind holds one of the three declared values.
    if (kind != 'P' && kind != 'W' && kind != 'R') continue;
    step.kind = static_cast<RecipientStep::Kind>(kind);
    MessageKey key;
    key.posted = std::string(fields[4]);
    key.mailFile = std::string(fields[5]);
    uint16_t recipient = 0;
    if (!Number(fields[1], &step.status) || !Number(fields[2], &recipient) ||
        !Number(fields[3], &key.id) || !Extras(fields, &step)) {
      continue;
    }
    // The map is touched only after the whole line has parsed, so a bad line leaves no blank
    // entry. Later lines replace earlier ones, but a reported step is final here: W, P, R and then
    // another W for one recipient load as R.
    RecipientStep& known = steps_[{key, recipient}];
    if (!known.reported()) known = step;
  }
}

std::optional<RecipientStep> ScanJournal::Find(const MessageKey& message,
                                               uint16_t recipient) const {
  auto it = steps_.find({message, recipient});
  if (it == steps_.end()) return std::nullopt;
  return it->second;
}

bool ScanJournal::Record(const MessageKey& message, uint16_t recipient, RecipientStep step) {
  RecipientStep& known = steps_[{message, recipient}];
  // Carried over from the old step, since a new step that comes without the mark would make the
  // outcome look uncounted in this run.
  step.accounted = step.accounted || known.accounted;
  known = step;
  // A name that cannot be written keeps its steps in memory only; there is
  // nothing a later attempt could do better.
  if (!Writable(message)) return true;
  if (os::AppendWhole(path_, Line(message, recipient, step), os::kOwnFileMode)) return true;
  // Stays set even when later appends succeed, because the missing line reaches the disk only
  // through Rewrite.
  unsaved_ = true;
  return false;
}

void ScanJournal::MarkAccounted(const MessageKey& message, uint16_t recipient) {
  auto it = steps_.find({message, recipient});
  if (it != steps_.end()) it->second.accounted = true;
}

bool ScanJournal::Flush() { return !unsaved_ || Rewrite(); }

void ScanJournal::Forget(const MessageKey& message) {
  for (auto it = steps_.begin(); it != steps_.end();) {
    if (std::get<0>(it->first) == message) {
      it = steps_.erase(it);
      dirty_ = true;
    } else {
      ++it;
    }
  }
}

void ScanJournal::Retain(std::string_view mailFile, const std::set<DocumentId>& present) {
  for (auto it = steps_.begin(); it != steps_.end();) {
    const MessageKey& key = std::get<0>(it->first);
    // An empty set drops all entries of this mail file; those of other mail files stay.
    if (key.mailFile == mailFile && !present.contains(key.id)) {
      it = steps_.erase(it);
      dirty_ = true;
    } else {
      ++it;
    }
  }
}

void ScanJournal::Compact() {
  // A failure is not passed on: the flags stay set, so the next Compact tries again.
  if (dirty_ || unsaved_) (void)Rewrite();
}

bool ScanJournal::Rewrite() {
  bool written = false;
  if (steps_.empty()) {
    written = os::RemoveFile(path_);
  } else {
    std::string text;
    for (const auto& [key, step] : steps_) {
      // Entries that Record kept in memory only are left out here too, and they do not hold the
      // flags up.
      if (Writable(std::get<0>(key))) text += Line(std::get<0>(key), std::get<1>(key), step);
    }
    written = os::ReplaceDurably(path_, text, os::kOwnFileMode);
  }
  if (written) dirty_ = unsaved_ = false;
  return written;
}

std::string ScanJournalPath(std::optional<std::string> dir) {
  if (!dir || dir->empty()) dir = os::CurrentDirectory();
  // With no directory at all the bare file name is used, which the system resolves against the
  // working directory.
  return dir ? os::JoinPath(*dir, kScanJournalFile) : std::string(kScanJournalFile);
}

}  // namespace gateway

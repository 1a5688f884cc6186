#include "gateway/task/scan_journal.h"

#include <charconv>
#include <vector>

#include "os/durable_file.h"
#include "os/path.h"
#include "os/scratch_file.h"

namespace gateway {
namespace {

// One entry: step ("P" paged, "R" reported), status, recipient, DocumentId,
// posting time, mail file; separated by tabs, ending with a line feed.
std::string Line(const MessageKey& m, uint16_t recipient, const RecipientStep& step) {
  std::string line = step.reported ? "R" : "P";
  line += '\t' + std::to_string(step.status) + '\t' + std::to_string(recipient) + '\t' +
          std::to_string(m.id) + '\t' + m.posted + '\t' + m.mailFile + '\n';
  return line;
}

template <typename T>
bool Number(std::string_view text, T* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Tabs and line ends would break an entry apart.
bool Writable(const MessageKey& m) {
  return m.mailFile.find_first_of("\t\r\n") == std::string::npos &&
         m.posted.find_first_of("\t\r\n") == std::string::npos;
}

}  // namespace

ScanJournal::ScanJournal(std::string path) : path_(std::move(path)) {
  std::string text = os::ReadWholeFile(path_).value_or("");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // cut short by a crash
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (int i = 0; i < 5; ++i) {
      size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos) break;
      fields.push_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (fields.size() != 5 || (fields[0] != "P" && fields[0] != "R")) continue;
    MessageKey key;
    key.mailFile = std::string(line.substr(from));
    key.posted = std::string(fields[4]);
    RecipientStep step;
    step.reported = fields[0] == "R";
    uint16_t recipient = 0;
    if (!Number(fields[1], &step.status) || !Number(fields[2], &recipient) ||
        !Number(fields[3], &key.id)) {
      continue;
    }
    RecipientStep& known = steps_[{key, recipient}];
    if (!known.reported) known = step;
  }
}

std::optional<RecipientStep> ScanJournal::Find(const MessageKey& message,
                                               uint16_t recipient) const {
  auto it = steps_.find({message, recipient});
  if (it == steps_.end()) return std::nullopt;
  return it->second;
}

bool ScanJournal::Record(const MessageKey& message, uint16_t recipient, RecipientStep step) {
  if (!Writable(message)) return false;
  steps_[{message, recipient}] = step;
  return os::AppendWhole(path_, Line(message, recipient, step));
}

bool ScanJournal::RecordPaged(const MessageKey& message, uint16_t recipient, uint16_t status) {
  return Record(message, recipient, RecipientStep{false, status});
}

bool ScanJournal::RecordReported(const MessageKey& message, uint16_t recipient, uint16_t status) {
  return Record(message, recipient, RecipientStep{true, status});
}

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
    if (key.mailFile == mailFile && !present.contains(key.id)) {
      it = steps_.erase(it);
      dirty_ = true;
    } else {
      ++it;
    }
  }
}

void ScanJournal::Compact() {
  if (!dirty_) return;
  if (steps_.empty()) {
    (void)os::RemoveFile(path_);
  } else {
    std::string text;
    for (const auto& [key, step] : steps_) text += Line(std::get<0>(key), std::get<1>(key), step);
    if (!os::ReplaceDurably(path_, text)) return;
  }
  dirty_ = false;
}

std::string ScanJournalPath(std::optional<std::string> dir) {
  if (!dir || dir->empty()) dir = os::CurrentDirectory();
  return dir ? os::JoinPath(*dir, kScanJournalFile) : std::string(kScanJournalFile);
}

}  // namespace gateway

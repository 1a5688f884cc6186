// Status lines of running tasks, as files under <data>/.tasks/.
#pragma once

#include <string>
#include <vector>

namespace host {

struct TaskStatus {
  long pid = 0;
  std::string name;
  std::string text;
};

// What becomes of the line of a process that ended without deleting it.
enum class StaleLines { kRemove, kKeep };

// The status lines of the tasks still running, ordered by name. Lines of
// processes that ended are left out, and removed unless the caller only
// reads (kKeep).
std::vector<TaskStatus> ReadStatusLines(const std::string& data_dir,
                                        StaleLines stale = StaleLines::kRemove);

// The path of the server log in a data directory.
std::string LogPath(const std::string& data_dir);

// True when standard output is the stream that JOURNAL_STREAM names (a
// service's standard output connected to the journal).
bool StdoutIsJournal();

}  // namespace host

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

// The status lines of the tasks still running (lines of processes that
// ended without deleting them are removed), ordered by name.
std::vector<TaskStatus> ReadStatusLines(const std::string& data_dir);

// The path of the server log in a data directory.
std::string LogPath(const std::string& data_dir);

// True when standard output is the stream that JOURNAL_STREAM names (a
// service's standard output connected to the journal).
bool StdoutIsJournal();

}  // namespace host

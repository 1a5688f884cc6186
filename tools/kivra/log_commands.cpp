// kivra show tasks | kivra log [--lines N]
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>

#include "host/internal/ini.h"
#include "host/internal/status.h"
#include "tools/kivra/commands.h"

namespace kivra {

// Prints the status lines of tasks, or the last lines of the log, both found through the data
// directory that the ini file names. Neither command goes on when that directory is unknown.
int ShowCommand(Args args) {
  if (args.size() != 1 || args[0] != "tasks") return Fail("usage: kivra show tasks");
  std::string data = host::DataDirectory();
  if (data.empty()) return Fail("no data directory (Directory in kivra.ini)");
  for (const host::TaskStatus& t : host::ReadStatusLines(data)) {
    // snprintf cuts a longer line to 599 characters and the closing null.
    char line[600];
    std::snprintf(line, sizeof line, "%-24s %s", t.name.c_str(), t.text.c_str());
    std::cout << line << "\n";
  }
  return 0;
}

int LogCommand(Args args) {
  std::string error, linesText;
  bool found = false;
  if (!TakeOption(&args, "--lines", &linesText, &found, &error)) return Fail(error);
  if (!args.empty()) return Fail("usage: kivra log [--lines N]");
  size_t lines = 20;
  if (found) {
    DocumentId n = 0;
    if (!ParseId(linesText, &n)) return Fail("bad line count \"" + linesText + "\"");
    lines = n;
  }
  std::string data = host::DataDirectory();
  if (data.empty()) return Fail("no data directory (Directory in kivra.ini)");
  std::ifstream in(host::LogPath(data));
  std::deque<std::string> last;
  std::string line;
  while (std::getline(in, line)) {
    last.push_back(line);
    // Only the newest lines are held, however long the log is: with N = 2 and three lines, the
    // third push drops the first line.
    if (last.size() > lines) last.pop_front();
  }
  for (const std::string& l : last) std::cout << l << "\n";
  return 0;
}

}  // namespace kivra

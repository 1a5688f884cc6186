// Status lines and the server log.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/host.h"
#include "host/internal/handles.h"
#include "host/internal/ini.h"
#include "host/internal/status.h"
#include "host/internal/text.h"
#include "host/internal/time_convert.h"
#include "os/clock.h"
#include "os/durable_file.h"
#include "os/files.h"
#include "os/own_files.h"
#include "os/path.h"

namespace host {
namespace {

struct StatusLine {
  std::string name;
  std::string text;
  std::string file;  // empty: kept in memory only
};

HandleTable<StatusLine>& Lines() {
  static HandleTable<StatusLine> lines;
  return lines;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes the line's file through a temporary file of its own and a rename,
// so that a reader sees the old text or the new one, and a link planted at
// either name is never written through.
void Store(const StatusLine& line) {
  if (line.file.empty()) return;
  std::string content = std::to_string(getpid()) + "\n" + line.name + "\n" + line.text + "\n";
  (void)os::ReplaceFile(line.file, content, os::kOwnFileMode);
}

// One line of a status text: line breaks would break the file's layout.
std::string OneLine(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  return out;
}

}  // namespace

void EndStatusLines() {
  std::vector<HostHandle> handles;
  Lines().ForEach([&](HostHandle h, const StatusLine&) { handles.push_back(h); });
  for (HostHandle h : handles) HostDeleteStatusLine(h);
}

std::vector<TaskStatus> ReadStatusLines(const std::string& data_dir) {
  std::vector<TaskStatus> result;
  std::string dir = os::JoinPath(data_dir, ".tasks");
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return result;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 6 || name.substr(name.size() - 5) != ".task") continue;
    std::string path = os::JoinPath(dir, name);
    std::ifstream in(path);
    TaskStatus s;
    std::string pid;
    if (!std::getline(in, pid) || !std::getline(in, s.name)) continue;
    std::getline(in, s.text);
    s.pid = std::strtol(pid.c_str(), nullptr, 10);
    if (s.pid <= 0 || (kill(static_cast<pid_t>(s.pid), 0) != 0 && errno == ESRCH)) {
      unlink(path.c_str());
      continue;
    }
    result.push_back(std::move(s));
  }
  closedir(d);
  std::sort(result.begin(), result.end(),
            [](const TaskStatus& a, const TaskStatus& b) { return a.name < b.name; });
  return result;
}

std::string LogPath(const std::string& data_dir) { return os::JoinPath(data_dir, "kivra.log"); }

bool StdoutIsJournal() {
  // JOURNAL_STREAM is "DEVICE:INODE" of the stream the service manager
  // connected; standard output may since have been sent elsewhere.
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  char end = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
  struct stat st {};
  if (fstat(STDOUT_FILENO, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

}  // namespace host

HostStatus HostCreateStatusLine(std::string_view name, HostHandle* handle) {
  if (handle == nullptr) return kHostErrBadArgument;
  auto line = std::make_unique<host::StatusLine>();
  line->name = host::OneLine(name);
  std::string data = host::DataDirectory();
  host::StatusLine* raw = line.get();
  *handle = host::Lines().Add(std::move(line));
  if (*handle == 0) return kHostErrTooManyHandles;
  if (!data.empty()) {
    std::string dir = os::JoinPath(data, ".tasks");
    // A link in place of the directory is refused: the line then stays in
    // memory only.
    if (os::MakeOwnDirectory(dir) == 0) {
      raw->file = os::JoinPath(
          dir, std::to_string(getpid()) + "-" + std::to_string(*handle) + ".task");
      host::Store(*raw);
    }
  }
  return kHostOk;
}

HostStatus HostSetStatusText(HostHandle handle, std::string_view text) {
  host::StatusLine* line = host::Lines().Get(handle);
  if (line == nullptr) return kHostErrBadHandle;
  line->text = host::OneLine(text);
  host::Store(*line);
  return kHostOk;
}

HostStatus HostDeleteStatusLine(HostHandle handle) {
  auto line = host::Lines().Remove(handle);
  if (!line) return kHostErrBadHandle;
  if (!line->file.empty()) unlink(line->file.c_str());
  return kHostOk;
}

HostStatus HostLogText(std::string_view text) { return HostLogTextAt(kHostLogInfo, text); }

HostStatus HostLogTextAt(HostLogLevel level, std::string_view text) {
  HostTimeDate now;
  HostCurrentTime(&now);
  // One message is one line: a line break inside a text (a mail subject,
  // say) must not make up further log lines.
  const std::string body = host::OneLine(text) + "\n";
  const std::string line = host::FormatTimeDate(now) + "  " + body;
  const std::string console =
      host::StdoutIsJournal() ? "<" + std::to_string(level) + ">" + body : line;
  std::fwrite(console.data(), 1, console.size(), stdout);
  std::fflush(stdout);
  std::string data = host::DataDirectory();
  if (data.empty()) return kHostErrNoDirectory;
  // One write with O_APPEND: lines of several tasks never interleave.
  // A link planted at the log's name is refused, not appended through.
  uint16_t error = 0;
  os::UniqueFd fd = os::OpenOwnFile(AT_FDCWD, host::LogPath(data), O_WRONLY | O_APPEND,
                                    os::kOwnFileMode, &error);
  if (!fd.valid() || !host::WriteAll(fd.get(), line)) return kHostErrIo;
  return kHostOk;
}

HostStatus HostLogMessage(uint16_t number, uint16_t module, HostStatus extra,
                          std::string_view arg) {
  return HostLogMessageDetail(number, module, extra, arg, "");
}

HostStatus HostLogMessageDetail(uint16_t number, uint16_t module, HostStatus extra,
                                std::string_view arg, std::string_view detail) {
  char format[512];
  std::string text;
  if (HostLoadString(module, number, format, sizeof format) == 0) {
    text = "Message " + std::to_string(number);
    if (!arg.empty()) text += ": " + std::string(arg);
  } else {
    char formatted[1024];
    std::string_view args[] = {arg};
    HostFormatText(formatted, sizeof formatted, format, args);
    text = formatted;
  }
  if (extra != 0) {
    // The additional status is the host's own error, or else one of the
    // calling program's messages (the gateway hands on a page's reason
    // this way); a number neither knows is shown as it is.
    char reason[256];
    uint16_t error = extra & kHostErrorMask;
    if (HostLoadString(kHostModule, error, reason, sizeof reason) > 0 ||
        (module != kHostModule && HostLoadString(module, error, reason, sizeof reason) > 0))
      text += std::string(": ") + reason;
    else
      text += ": status " + std::to_string(error);
  }
  if (!detail.empty()) text += ": " + std::string(detail);
  return HostLogTextAt(HostStringLevel(module, number), text);
}

#include "host/internal/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "host/internal/text.h"
#include "os/files.h"
#include "os/own_files.h"
#include "os/path.h"

namespace host {
namespace {

constexpr std::string_view kIniName = "kivra.ini";

std::vector<std::string> ReadLines(const std::string& path, bool* exists) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What the file was when it was last read: a change of any of these shows
// that it changed. The contents are used again only when the file was
// older than kRacy at the time it was read: a file changed within the same
// tick of the file system's clock as the read could change again with the
// same size and times.
struct Seen {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool settled = false;
  std::vector<std::string> lines;
};

constexpr int64_t kRacyNanos = 2'000'000'000;  // coarser than any file system's clock

int64_t Nanos(const timespec& t) { return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

bool SameFile(const Seen& seen, const struct stat& st) {
  return seen.device == st.st_dev && seen.inode == st.st_ino && seen.size == st.st_size &&
         Nanos(seen.mtime) == Nanos(st.st_mtim) && Nanos(seen.ctime) == Nanos(st.st_ctim);
}

std::map<std::string, Seen>& SeenFiles() {
  // Never destroyed: the ini may be read from a static object's destructor.
  static auto* seen = new std::map<std::string, Seen>;
  return *seen;
}

// The lines of the ini file at path, read again only when it changed.
const std::vector<std::string>& IniLines(const std::string& path) {
  static const std::vector<std::string> kNone;
  struct stat st {};
  auto& files = SeenFiles();
  if (stat(path.c_str(), &st) != 0) {
    files.erase(path);
    return kNone;
  }
  auto it = files.find(path);
  if (it != files.end() && it->second.settled && SameFile(it->second, st)) return it->second.lines;
  Seen seen{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, false, {}};
  bool exists = false;
  seen.lines = ReadLines(path, &exists);
  // The file's times come from the real clock, whatever clock the host
  // runs on in tests.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  seen.settled = exists && Nanos(now) - Nanos(st.st_mtim) > kRacyNanos;
  return (files[path] = std::move(seen)).lines;
}

// The name of a "Name=Value" line, empty for any other line.
std::string_view LineName(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return Trim(line.substr(0, eq));
}

}  // namespace

std::string FindIniFile() {
  if (const char* env = std::getenv("KIVRA_INI"); env != nullptr && *env != '\0') return env;
  if (auto here = os::ResolveExisting(kIniName); here && !os::IsDirectory(*here)) return *here;
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string_view rest = path;
    while (true) {
      size_t colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      std::string candidate = dir.empty() ? std::string(kIniName) : os::JoinPath(dir, kIniName);
      if (auto found = os::ResolveExisting(candidate); found && !os::IsDirectory(*found))
        return *found;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return {};
}

std::optional<std::string> IniRead(const std::string& path, std::string_view name) {
  if (path.empty()) return std::nullopt;
  for (const std::string& line : IniLines(path)) {
    std::string_view n = LineName(line);
    if (!n.empty() && os::EqualsIgnoreCase(n, Trim(name))) {
      return std::string(line.substr(line.find('=') + 1));
    }
  }
  return std::nullopt;
}

HostStatus IniWrite(const std::string& path, std::string_view name, std::string_view value) {
  if (path.empty()) return kHostErrNoIni;
  name = Trim(name);
  if (name.empty() || name.find_first_of("=\r\n") != std::string_view::npos ||
      value.find_first_of("\r\n") != std::string_view::npos)
    return kHostErrBadArgument;
  bool exists = false;
  std::vector<std::string> lines = ReadLines(path, &exists);
  bool replaced = false;
  for (std::string& line : lines) {
    std::string_view n = LineName(line);
    if (!n.empty() && os::EqualsIgnoreCase(n, name)) {
      // Keeps the name as the file wrote it.
      line = std::string(n) + "=" + std::string(value);
      replaced = true;
      break;
    }
  }
  if (!replaced) lines.push_back(std::string(name) + "=" + std::string(value));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";

  std::string dir(os::DirName(path));
  std::string temp = os::JoinPath(dir.empty() ? "." : dir, ".kivra.ini.XXXXXX");
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  os::UniqueFd fd(mkstemp(templ.data()));
  if (!fd.valid()) return kHostErrIo;
  std::string tempPath(templ.data());
  size_t done = 0;
  bool ok = true;
  while (done < text.size()) {
    ssize_t n = write(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok) ok = fchmod(fd.get(), os::kOwnFileMode) == 0 && fsync(fd.get()) == 0;
  fd.Reset();
  if (!ok || rename(tempPath.c_str(), path.c_str()) != 0) {
    unlink(tempPath.c_str());
    return kHostErrIo;
  }
  SeenFiles().erase(path);
  return kHostOk;
}

std::optional<std::string> IniValue(std::string_view name) {
  return IniRead(FindIniFile(), name);
}

std::string DataDirectory() {
  auto dir = IniValue("Directory");
  return dir ? std::string(Trim(*dir)) : std::string();
}

std::string DatabasePath(std::string_view name) {
  std::string path = os::NativePath(name);
  if (path.empty() || path[0] != '/') {
    std::string dir = DataDirectory();
    if (!dir.empty()) path = os::JoinPath(dir, path);
  }
  std::string_view base = os::BaseName(path);
  if (base.find('.') == std::string_view::npos) path += ".kvd";
  if (auto found = os::ResolveExisting(path)) return *found;
  return path;
}

}  // namespace host

#include "host/internal/ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/internal/text.h"
#include "os/files.h"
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
  bool exists = false;
  for (const std::string& line : ReadLines(path, &exists)) {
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
  if (ok) ok = fchmod(fd.get(), 0644) == 0 && fsync(fd.get()) == 0;
  fd.Reset();
  if (!ok || rename(tempPath.c_str(), path.c_str()) != 0) {
    unlink(tempPath.c_str());
    return kHostErrIo;
  }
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

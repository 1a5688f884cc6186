/*
 * Cuts path texts into parts, joins parts into a path of limited size, and finds files and
 * directories ignoring letter case. Split cuts without copying and serves the splitting, the
 * building from the current directory and the search. A search resolves the directory part first,
 * then looks for the last component in that one directory. GWSearchPath runs this search on the
 * name as given and then on the PATH entries. A finished search returns 0 and tells its outcome in
 * the error word, so a caller must look at both.
 */
#include "installer/files/gw_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "os/files.h"
#include "os/path.h"

namespace installer {
namespace {

// The parts are views into the text given to Split and are valid only while that text lives. A
// missing part is empty.
struct PathParts {
  std::string_view drive;
  std::string_view directory;
  std::string_view component;  // name and extension as they stand
  std::string_view name;
  std::string_view extension;
};

// "C:\GW\A.B.C" gives drive "C", directory "\GW\", component "A.B.C", name "A" and extension
// "B.C".
PathParts Split(std::string_view path) {
  PathParts parts;
  size_t colon = path.find(':');
  size_t separator = path.find_first_of("\\/");
  // A colon after a separator belongs to a file or directory name: "/a:b/x" has no drive.
  if (colon != std::string_view::npos && (separator == std::string_view::npos || colon < separator)) {
    parts.drive = path.substr(0, colon);
    path.remove_prefix(colon + 1);
  }
  size_t last = path.find_last_of("\\/");
  if (last != std::string_view::npos) {
    parts.directory = path.substr(0, last + 1);
    path.remove_prefix(last + 1);
  }
  parts.component = path;
  // The first dot counts, so ".profile" has an empty name and the extension "profile". Without a
  // dot, substr up to npos takes the whole component as the name.
  size_t dot = path.find('.');
  parts.name = path.substr(0, dot);
  if (dot != std::string_view::npos) parts.extension = path.substr(dot + 1);
  return parts;
}

// out needs text.size() + 1 bytes; the callers check the length beforehand. An empty view may hold
// a null pointer, which memcpy must not be given even for 0 bytes.
void CopyOut(std::string_view text, char* out) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

// The current directory, when it can be read and holds at most kPathMax
// characters.
std::optional<std::string> CurrentDirectory() {
  char buf[4096];
  if (::getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  std::string dir(buf);
  if (dir.size() > kPathMax) return std::nullopt;
  return dir;
}

// Changes ASCII letters only, so matching doesn't depend on the locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Wildcard match ignoring case: "*" any run of characters, "?" any one.
bool Matches(std::string_view pattern, std::string_view name) {
  // star is the place of the last "*" in the pattern, resume the place in the name where the text
  // after it is tried. "*.KVT" on "A.B.KVT" first matches the dot after A, fails at B, and tries
  // again further on until the second dot fits.
  size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      // Lets the last "*" take one more character and starts again behind it; earlier stars
      // needn't be tried again.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // What is left of the pattern after trailing stars would need characters that the name no longer
  // has.
  return p == pattern.size();
}

// stat follows links, so a link to a regular file counts and a dangling one doesn't.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

enum class Search { kFound, kNotFound, kFailed };

// Finds the entry of dir that pattern names: the exact name when it is a
// regular file, else the first matching regular file in byte order.
Search FindEntry(const std::string& dir, std::string_view pattern, std::string* entry) {
  // The exact spelling wins over entries that differ in case, and it spares reading the directory.
  std::string exact = os::JoinPath(dir, pattern);
  if (IsRegularFile(exact)) {
    *entry = std::string(pattern);
    return Search::kFound;
  }
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    // A missing directory simply holds no such file; any other reason, such as a lack of
    // permission, leaves the question open and is a failure.
    return (errno == ENOENT || errno == ENOTDIR) ? Search::kNotFound : Search::kFailed;
  }
  bool wildcard = pattern.find_first_of("*?") != std::string_view::npos;
  std::optional<std::string> best;
  bool failed = false;
  for (;;) {
    // Only readdir's own answer tells a failed walk from its end: a stat of
    // an entry that fails (a dangling link) leaves errno set, and such an
    // entry is merely no match.
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      failed = errno != 0;
      break;
    }
    std::string_view candidate(e->d_name);
    if (candidate == "." || candidate == "..") continue;
    // front() needs a non-empty pattern; GWFindFile returns earlier when the last component is
    // empty.
    if (wildcard && candidate.front() == '.' && pattern.front() != '.') continue;
    if (!Matches(pattern, candidate)) continue;
    // readdir gives no fixed order, so the smallest name is kept to make the result repeatable:
    // with ReadMe.TXT and README.TXT present, "readme.txt" finds README.TXT. Comparing before the
    // stat saves a stat for names that can't win.
    if (best && candidate >= *best) continue;
    if (IsRegularFile(os::JoinPath(dir, candidate))) best = std::string(candidate);
  }
  ::closedir(d);
  if (failed) return Search::kFailed;
  if (!best) return Search::kNotFound;
  *entry = *best;
  return Search::kFound;
}

}  // namespace

int GWSplitPath(const char* path, char* drive, char* directory, char* name, char* extension) {
  // Comes before the argument checks, so that the outputs are empty after a failure too.
  for (char* out : {drive, directory, name, extension}) {
    if (out != nullptr) out[0] = '\0';
  }
  if (path == nullptr || drive == nullptr || directory == nullptr || name == nullptr) return -1;
  // Reads at most 261 characters, enough to tell a text that is too long without looking for its
  // end.
  std::string_view text(path, ::strnlen(path, kPathMax + 1));
  if (text.size() > kPathMax) return -1;
  PathParts parts = Split(text);
  CopyOut(parts.drive, drive);
  CopyOut(parts.directory, directory);
  CopyOut(parts.name, name);
  if (extension != nullptr) CopyOut(parts.extension, extension);
  return 0;
}

int GWMakePath(char* out, uint16_t capacity, const char* drive, const char* directory,
               const char* name, const char* extension) {
  if (out == nullptr || capacity == 0) return -1;
  out[0] = '\0';
  // Must live as long as the two views below, which may point into it.
  std::string current;
  std::string_view drivePart = drive != nullptr ? drive : "";
  std::string_view directoryPart = directory != nullptr ? directory : "";
  if (drive == nullptr && directory == nullptr) {
    std::optional<std::string> cwd = CurrentDirectory();
    if (!cwd) return -1;
    current = *cwd;
    // Without the separator, Split would take the last directory for a file name: "/opt/gw" would
    // give only "/opt/".
    if (current.empty() || !os::IsSeparator(current.back())) current += os::kSeparator;
    PathParts parts = Split(current);
    drivePart = parts.drive;
    directoryPart = parts.directory;
  }

  std::string built;
  bool fits = true;
  auto add = [&](std::string_view piece) {
    // The 1 is for the closing NUL. Once a piece doesn't fit, fits stays false and later, shorter
    // pieces are dropped too, so no path with a gap is built.
    if (built.size() + piece.size() + 1 > capacity) fits = false;
    if (fits) built.append(piece);
  };
  if (!drivePart.empty()) {
    add(drivePart);
    if (drivePart.back() != ':') add(":");
  }
  add(directoryPart);
  if (name != nullptr && name[0] != '\0') {
    if (!built.empty() && !os::IsSeparator(built.back()) && !os::IsSeparator(name[0])) {
      add(std::string_view(&os::kSeparator, 1));
    }
    add(name);
  }
  if (extension != nullptr && extension[0] != '\0') {
    // Adds a dot only when neither side brings one: "A." and "EXE" give "A.EXE".
    if ((built.empty() || built.back() != '.') && extension[0] != '.') add(".");
    add(extension);
  }
  if (!fits || built.empty()) return -1;
  CopyOut(built, out);
  return 0;
}

int GWFindFile(const char* name, uint16_t mode, char* found, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (found != nullptr) found[0] = '\0';
  if (name == nullptr || mode != kFindExists) {
    *error = EINVAL;
    return -1;
  }
  std::string_view text(name, ::strnlen(name, kPathMax + 1));
  if (text.size() > kPathMax) {
    *error = EINVAL;
    return -1;
  }
  PathParts parts = Split(text);
  // The directory part as the caller wrote it; the search itself finds it
  // ignoring case.
  std::string prefix = std::string(text.substr(0, text.size() - parts.component.size()));
  // A path that ends in a separator names no file, which counts as not found and not as a bad
  // argument.
  if (parts.component.empty()) {
    *error = kSearchNotFound;
    return 0;
  }
  std::string dir = ".";
  if (!prefix.empty()) {
    std::optional<std::string> resolved = os::ResolveExisting(prefix);
    if (!resolved) {
      *error = kSearchNotFound;
      return 0;
    }
    dir = *resolved;
  }
  std::string entry;
  switch (FindEntry(dir, parts.component, &entry)) {
    case Search::kNotFound:
      *error = kSearchNotFound;
      return 0;
    case Search::kFailed:
      *error = EINVAL;
      return -1;
    case Search::kFound:
      break;
  }
  // Keeps the caller's spelling of the directory and takes the entry's own: "DATA/names.kvt" can
  // give "DATA/Names.KVT". A wildcard may stand for a longer name, so the length is checked again.
  std::string path = prefix + entry;
  if (path.size() > kPathMax) {
    *error = EINVAL;
    return -1;
  }
  *error = kSearchFound;
  if (found != nullptr) CopyOut(path, found);
  return 0;
}

int GWDirExists(const char* path, uint16_t* flag, uint16_t* error) {
  if (path == nullptr || flag == nullptr || error == nullptr) return -1;
  *error = 0;
  *flag = 0;
  std::optional<std::string> resolved = os::ResolveExisting(path);
  // A directory counts when the process could change into it.
  if (resolved && os::IsDirectory(*resolved) && ::access(resolved->c_str(), X_OK) == 0) *flag = 1;
  return 0;
}

int GWSearchPath(const char* file, char* out, uint16_t* error) {
  if (error == nullptr) return -1;
  *error = 0;
  if (file == nullptr || file[0] == '\0' || out == nullptr) {
    *error = EINVAL;
    return -1;
  }
  out[0] = '\0';
  // Passes no buffer for the name, because for a hit here out gets the directory and not the path.
  if (GWFindFile(file, kFindExists, nullptr, error) != 0) return -1;
  // A current directory that can't be read is an error only if the file was found there; otherwise
  // the PATH entries are still tried.
  std::optional<std::string> cwd = CurrentDirectory();
  if (*error == kSearchFound) {
    if (!cwd) {
      *error = EINVAL;
      return -1;
    }
    CopyOut(*cwd, out);
    return 0;
  }
  const char* path = std::getenv("PATH");
  if (path == nullptr || path[0] == '\0') {
    *error = EINVAL;
    return 0;
  }
  std::string_view rest(path);
  std::string_view name(file);
  for (;;) {
    size_t colon = rest.find(':');
    // Without a further colon, substr takes the whole rest as the last entry: "/bin::/opt" gives
    // "/bin", "" and "/opt".
    std::string entry(rest.substr(0, colon));
    if (entry.empty() && cwd) entry = *cwd;
    if (entry.size() >= kPathMax) {
      *error = EINVAL;
      return -1;
    }
    if (!entry.empty() && !os::IsSeparator(entry.back()) && !os::IsSeparator(name.front())) {
      entry += os::kSeparator;
    }
    entry += name;
    if (entry.size() >= kPathMax) {
      *error = EINVAL;
      return -1;
    }
    // Each miss empties out again, so it is empty when the loop ends without a hit.
    if (GWFindFile(entry.c_str(), kFindExists, out, error) != 0) return -1;
    if (*error == kSearchFound) return 0;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  *error = kSearchNotFound;
  return 0;
}

}  // namespace installer

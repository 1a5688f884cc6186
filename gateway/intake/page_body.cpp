#include "gateway/intake/page_body.h"

#include <sys/stat.h>

#include <array>
#include <optional>
#include <string>

#include "host/host.h"
#include "os/os_error.h"
#include "os/own_files.h"
#include "os/path.h"
#include "os/scratch_file.h"

namespace gateway {

namespace {

// Longest current directory the body file may be put into.
constexpr size_t kDirectoryMax = 256;
// Numbers tried for the body file's name: 0.TMP to 32767.TMP.
constexpr int kLastBodyFileNumber = 32767;
// The host's rendering of the body: wrapped at 80 characters, a blank
// between the pieces of a long line, tabs turned into blanks.
constexpr std::string_view kStandardBody = "";
constexpr std::string_view kWrapSeparator = " ";
constexpr uint16_t kLineWidth = 80;
constexpr uint16_t kConvertTabs = 1;
// The body file is read in pieces of this size.
constexpr size_t kPieceSize = 39;

// Creates the first free "<n>.TMP" of the directory (exclusively, so never
// through a link; mode 0640); gives its path and keeps it open in *created.
std::optional<std::string> CreateBodyFile(const std::string& directory, os::UniqueFd* created) {
  for (int n = 0; n <= kLastBodyFileNumber; ++n) {
    std::string path = os::JoinPath(directory, std::to_string(n) + ".TMP");
    uint16_t error = 0;
    *created = os::CreateNewFile(path, os::kOwnFileMode, &error);
    if (created->valid()) {
      // The server's files are 0640 whatever the umask.
      if (::fchmod(created->get(), os::kOwnFileMode) == 0) return path;
      created->Reset();
      os::RemoveFile(path);
      return std::nullopt;
    }
    // Only a taken name sends us on to the next number; any other failure
    // would repeat for every name.
    if (error != os::kErrAlreadyExists) return std::nullopt;
  }
  return std::nullopt;
}

// True when both descriptors are the same file.
bool SameFile(int a, int b) {
  struct stat sa {}, sb {};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Reads the body back, but only from the file this task created: another
// file put under its name meanwhile is no page text.
size_t CopyBody(const std::string& path, const os::UniqueFd& created, std::span<char> where) {
  uint16_t error = 0;
  os::UniqueFd fd = os::OpenForReading(path, &error);
  if (!fd.valid() || !SameFile(fd.get(), created.get())) return 0;
  size_t copied = 0;
  std::array<char, kPieceSize> piece{};
  while (copied < where.size()) {
    long n = os::ReadSome(fd.get(), piece);
    if (n <= 0) break;
    for (long i = 0; i < n && copied < where.size(); ++i) {
      // A zero character is no text for a pager: it is left out and the
      // body goes on after it.
      if (piece[static_cast<size_t>(i)] == '\0') continue;
      where[copied++] = piece[static_cast<size_t>(i)];
    }
  }
  return copied;
}

}  // namespace

uint16_t PageBodyText(HostHandle message, std::span<char> where) {
  if (where.empty()) return 0;
  if (where.size() > 0xFFFF) where = where.first(0xFFFF);
  std::optional<std::string> directory = os::CurrentDirectory();
  if (!directory || directory->size() > kDirectoryMax) return 0;
  os::UniqueFd created;
  std::optional<std::string> path = CreateBodyFile(*directory, &created);
  if (!path) return 0;

  size_t copied = 0;
  if (HostMailBodyToFile(message, kStandardBody, kWrapSeparator, kLineWidth, kConvertTabs,
                         *path) == kHostOk) {
    copied = CopyBody(*path, created, where);
  }
  os::RemoveFile(*path);
  return static_cast<uint16_t>(copied);
}

}  // namespace gateway

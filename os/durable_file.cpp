/*
 * Writes small files either by appending or by building a complete temporary file and renaming it
 * over the target, and reads whole files back. Both ways of writing share one loop that carries on
 * after partial writes. The durable and the plain replacement are the same sequence, differing
 * only in the flushes.
 */
#include "os/durable_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/files.h"
#include "os/own_files.h"
#include "os/path.h"

namespace os {
namespace {

bool WriteAll(int fd, std::string_view text) {
  // write may accept only part of the text; of 10 bytes with 4 taken, the next round offers the
  // remaining 6. Empty text succeeds without a call.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 also counts as failure, since retrying without progress could loop forever.
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Replace(std::string_view path, std::string_view text, unsigned mode, bool durable) {
  std::string target(path);
  // The temporary file sits beside the target because rename cannot cross file systems.
  std::string temp = target + ".XXXXXX";
  // mkostemp creates with O_EXCL: never an existing file or a link.
  int raw = ::mkostemp(temp.data(), O_CLOEXEC);
  if (raw < 0) return false;
  UniqueFd fd(raw);
  // fchmod ignores the umask, so the file gets exactly this mode. The content is flushed before
  // the rename, so that the new name cannot reach the disk ahead of its data.
  bool ok = ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 && WriteAll(fd.get(), text) &&
            (!durable || ::fsync(fd.get()) == 0);
  fd.Reset();
  // Until the rename succeeds the target is untouched, so a failure only has to remove the
  // temporary file.
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  if (!durable) return true;
  // The rename is a change to the directory, which needs a flush of its own. Its result is not
  // reported, as the new content is already in place by then.
  std::string dir(DirName(target));
  UniqueFd d(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.valid()) (void)::fsync(d.get());
  return true;
}

}  // namespace

bool AppendWhole(std::string_view path, std::string_view text, unsigned mode) {
  uint16_t error = 0;
  UniqueFd fd = OpenOwnFile(AT_FDCWD, path, O_WRONLY | O_APPEND, mode, &error);
  if (!fd.valid()) return false;
  return WriteAll(fd.get(), text);
}

bool ReplaceDurably(std::string_view path, std::string_view text, unsigned mode) {
  return Replace(path, text, mode, true);
}

bool ReplaceFile(std::string_view path, std::string_view text, unsigned mode) {
  return Replace(path, text, mode, false);
}

std::optional<std::string> ReadWholeFile(std::string_view path) {
  std::string p(path);
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link.
  UniqueFd fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // An error midway discards what was read, so a caller never takes a partial file for the
    // whole.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace os

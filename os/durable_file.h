// Small files that must survive the process being killed at any moment: an
// append made in one write, and a replacement that is either the old or the
// new content, never a mix, flushed to the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// Appends text to the file in one write (created with exactly `mode`,
// whatever the umask, when missing; a final symbolic link is refused, not
// followed). Once it returns, the text stays even when the process is
// killed; it is not flushed to the disk, so a system crash may lose the
// last appends (a reader must take a file that ends early). True on
// success.
[[nodiscard]] bool AppendWhole(std::string_view path, std::string_view text,
                               unsigned mode = 0600);

// Replaces the file's content with text through a new file in the same
// directory that is flushed and then renamed over it. The new file is made
// exclusively under a name of its own (path + ".XXXXXX") with exactly
// `mode`, whatever the umask; a link at `path` is replaced, never followed.
// True on success.
[[nodiscard]] bool ReplaceDurably(std::string_view path, std::string_view text,
                                  unsigned mode = 0600);

// As ReplaceDurably without the flushes: a reader sees the old content or
// the new, but a system crash may lose the new. For files that are written
// often and matter little after a crash (status lines).
[[nodiscard]] bool ReplaceFile(std::string_view path, std::string_view text, unsigned mode);

// The whole content of a regular file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(std::string_view path);

}  // namespace os

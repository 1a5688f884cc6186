// Small files that must survive the process being killed at any moment: an
// append that is on the disk when it returns, and a replacement that is
// either the old or the new content, never a mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// Appends text to the file (created with mode 0600 when missing; a final
// symbolic link is not followed) and flushes it to the disk. True on
// success.
[[nodiscard]] bool AppendDurably(std::string_view path, std::string_view text);

// Replaces the file's content with text through a new file in the same
// directory that is flushed and then renamed over it. True on success.
[[nodiscard]] bool ReplaceDurably(std::string_view path, std::string_view text);

// The whole content of a regular file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(std::string_view path);

}  // namespace os

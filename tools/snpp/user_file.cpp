/*
 * Works on the user file purely as text and makes and checks the password hashes; nothing here
 * opens a file. Looking up, setting and removing a user go through the same line splitter and name
 * comparison, so they agree on which lines belong to a user. The edits return new text, which the
 * caller has to store. Hashing and verifying start libsodium on first use.
 */
#include "tools/snpp/user_file.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace snpp {
namespace {

// Changes A to Z only, so the result does not depend on the locale and other bytes stay as they
// are.
std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The views point into `text` and live no longer than it. A final newline opens no extra line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// The user name of a line, empty for a comment, a blank or a line without ":".
std::string_view NameOf(std::string_view line) {
  if (line.empty() || line.front() == '#') return {};
  size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
}

// An empty name matches nothing. NameOf gives one for comments and blank lines, so these are never
// picked, even when the name asked for is "".
bool SameName(std::string_view a, std::string_view b) { return !a.empty() && Fold(a) == Fold(b); }

bool SodiumReady() {
  // sodium_init gives 1 when the library was already started, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

bool ValidUserName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-' || c == '@';
  });
}

std::string UsersFilePath(std::string_view setting, std::string_view data_directory) {
  std::string path(setting.empty() ? kDefaultUsersFile : setting);
  if (path.front() == '/' || data_directory.empty()) return path;
  std::string dir(data_directory);
  if (dir.back() != '/') dir += '/';
  return dir + path;
}

std::optional<std::string> FindUserHash(std::string_view text, std::string_view name) {
  for (std::string_view line : Lines(text)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view user = NameOf(line);
    // The first matching line wins; the + 1 skips the colon.
    if (SameName(user, name)) return std::string(line.substr(user.size() + 1));
  }
  return std::nullopt;
}

std::string SetUserLine(std::string_view text, std::string_view name, std::string_view hash) {
  const std::string entry = std::string(name) + ":" + std::string(hash);
  std::string out;
  bool replaced = false;
  for (std::string_view line : Lines(text)) {
    if (!replaced && SameName(NameOf(line), name)) {
      out += entry;
      replaced = true;
    } else if (SameName(NameOf(line), name)) {
      continue;  // a second line of the same user would shadow nothing: drop it
    } else {
      out += line;
    }
    out += '\n';
  }
  // Each kept line was given its newline above, so the entry starts a line of its own even when
  // the text did not end in one.
  if (!replaced) out += entry + "\n";
  return out;
}

std::string RemoveUserLine(std::string_view text, std::string_view name, bool* found) {
  std::string out;
  *found = false;
  for (std::string_view line : Lines(text)) {
    if (SameName(NameOf(line), name)) {
      *found = true;
      continue;
    }
    out += line;
    out += '\n';
  }
  return out;
}

std::string HashPassword(std::string_view password) {
  if (!SodiumReady()) return {};
  char hash[crypto_pwhash_STRBYTES];
  // The string written holds the salt and the cost limits too, so verifying needs nothing but this
  // string.
  if (crypto_pwhash_str(hash, password.data(), password.size(),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return hash;
}

bool VerifyPassword(std::string_view hash, std::string_view password) {
  // crypto_pwhash_STRBYTES counts the terminating zero, so a hash of that length or more cannot be
  // genuine.
  if (!SodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  std::string terminated(hash);
  return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

}  // namespace snpp

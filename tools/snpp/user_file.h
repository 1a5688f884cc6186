// The SNPP user file: one line "NAME:HASH" per user who may log in, the
// hash made by libsodium's crypto_pwhash_str (Argon2id). Blank lines and
// lines starting with "#" are kept as they are and otherwise ignored. User
// names are compared ignoring ASCII case. The file is written with mode
// 0600 (it holds no password, but its hashes should not be read by all).
// doc/snpp.md describes the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace snpp {

// The name of the file when kivra.ini does not name one (SNPPUsers).
inline constexpr std::string_view kDefaultUsersFile = "snpp.users";

// The longest password taken.
inline constexpr size_t kMaxPassword = 1024;

// True for 1 to 64 letters, digits and ". _ - @".
bool ValidUserName(std::string_view name);

// The file's path for the setting SNPPUsers: a relative path is in the data
// directory.
std::string UsersFilePath(std::string_view setting, std::string_view data_directory);

// The hash of NAME in the file's text; nothing when NAME has no line.
std::optional<std::string> FindUserHash(std::string_view text, std::string_view name);

// The text with NAME's line set to NAME:HASH: replaced where it stands, or
// appended. Every other line is kept.
std::string SetUserLine(std::string_view text, std::string_view name, std::string_view hash);

// The text without NAME's line; *found tells whether it had one.
std::string RemoveUserLine(std::string_view text, std::string_view name, bool* found);

// A new hash of the password (a fresh salt each time); empty when libsodium
// cannot be started or runs out of memory.
std::string HashPassword(std::string_view password);

// True when the password matches the hash. A damaged hash never matches.
bool VerifyPassword(std::string_view hash, std::string_view password);

}  // namespace snpp

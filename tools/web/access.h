// Who may see the status page. On the loopback address without a token
// anyone on this machine may (and only requests that name a loopback host,
// so that a web page elsewhere cannot reach it by rebinding a name of its
// own to 127.0.0.1). With a token (--token-file) every request must bring
// it: as "Authorization: Bearer TOKEN", or as the session cookie that the
// login form sets (HttpOnly, SameSite=Strict, valid until kivra web
// stops). Tokens are compared in constant time (libsodium).
#pragma once

#include <string>
#include <string_view>

namespace web {

inline constexpr size_t kMinTokenLength = 16;
inline constexpr char kSessionCookie[] = "kivra_web_session";

struct ListenAddress {
  std::string host;  // as given, without brackets
  int port = 0;      // 0: any free port
  bool loopback = false;
};

// "HOST:PORT" or "[IPV6]:PORT". False with *error set for anything else.
bool ParseListen(std::string_view text, ListenAddress* address, std::string* error);
// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

// The token of a token file: its first line without surrounding blanks.
// Refused: a file that others may read or write, not a regular file, or a
// token shorter than kMinTokenLength or holding other than printable ASCII.
bool ReadTokenFile(const std::string& path, std::string* token, std::string* error);

class Access {
 public:
  // No token: the loopback rules. Call sodium_init() before.
  explicit Access(std::string_view token);

  bool token_required() const { return required_; }
  // Whether the token matches (constant time whatever the candidate).
  bool TokenMatches(std::string_view candidate) const;
  // Whether a request with these headers may see the pages.
  bool Allows(std::string_view host, std::string_view authorization,
              std::string_view cookie) const;
  // The Set-Cookie value that the login form answers with.
  std::string SessionCookieHeader() const;

 private:
  bool required_ = false;
  std::string token_digest_;  // BLAKE2b of the token
  std::string session_;       // the session cookie's value: random, per run
};

}  // namespace web

/*
 * Decides whether a web request may see the pages, and reads the two settings this rests on: the
 * listen address and the token file. An Access object is built once from the token and keeps a
 * digest of it along with a random session value. Allows then judges each request by its headers:
 * by the Host header alone when there is no token, otherwise by the bearer token or the session
 * cookie. Secrets are compared as digests, so both sides have the same length whatever the client
 * sent.
 */
#include "tools/web/access.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "os/files.h"
#include "os/path.h"

namespace web {
namespace {

// Unkeyed hash of fixed length; the result is raw bytes, not printable text.
std::string Digest(std::string_view text) {
  std::string out(crypto_generichash_BYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return out;
}

bool SameDigest(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The host part of a Host header ("127.0.0.1:8025", "[::1]:8025").
std::string_view HostName(std::string_view host) {
  // "[::1]:8025" gives "::1". Without the closing bracket the result is empty, which
  // IsLoopbackHost refuses.
  if (!host.empty() && host.front() == '[') {
    size_t end = host.find(']');
    return end == std::string_view::npos ? std::string_view() : host.substr(1, end - 1);
  }
  return host.substr(0, host.find(':'));
}

}  // namespace

// Names are not resolved: apart from "localhost", only a literal address can pass.
bool IsLoopbackHost(std::string_view host) {
  if (os::EqualsIgnoreCase(host, "localhost")) return true;
  std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool ParseListen(std::string_view text, ListenAddress* address, std::string* error) {
  std::string_view host, port;
  if (!text.empty() && text.front() == '[') {
    size_t end = text.find("]:");
    if (end != std::string_view::npos) {
      host = text.substr(1, end - 1);
      port = text.substr(end + 2);
    }
  } else {
    size_t colon = text.rfind(':');
    // The first colon must also be the last. "::1:8025" has several and could be split in more
    // than one way, so host and port stay empty and it is refused below.
    if (colon != std::string_view::npos && text.find(':') == colon) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  int value = 0;
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) {
    if (c < '0' || c > '9') digits = false;
    else value = value * 10 + (c - '0');
  }
  // Also catches every form not split above, since its host is still empty. `address` is written
  // only after this check.
  if (host.empty() || !digits || value > 65535) {
    *error = "bad listen address \"" + std::string(text) + "\" (use HOST:PORT or [IPV6]:PORT)";
    return false;
  }
  address->host = host;
  address->port = value;
  address->loopback = IsLoopbackHost(host);
  return true;
}

bool ReadTokenFile(const std::string& path, std::string* token, std::string* error) {
  // The checks use fstat on the open descriptor, so they apply to the very file that is read, even
  // if the path is replaced meanwhile.
  os::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || fstat(fd.get(), &st) != 0) {
    *error = "cannot read the token file " + path;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "the token file " + path + " is not a regular file";
    return false;
  }
  // Only the bits for others count: mode 0640 passes, 0644 does not.
  if ((st.st_mode & (S_IROTH | S_IWOTH)) != 0) {
    *error = "the token file " + path + " may be read or written by others (chmod o-rw)";
    return false;
  }
  std::array<char, 1024> buffer{};
  ssize_t n = read(fd.get(), buffer.data(), buffer.size());
  // A failed read counts as empty text, which the token check below refuses.
  std::string_view text(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
  text = Trim(text.substr(0, text.find('\n')));
  bool printable = !text.empty();
  for (char c : text) {
    // Blanks and control characters lie at or below ' ', and DEL and non-ASCII bytes fail too,
    // whether char is signed or not.
    if (c <= ' ' || c > '~') printable = false;
  }
  if (!printable || text.size() < kMinTokenLength) {
    *error = "the token in " + path + " must be at least " + std::to_string(kMinTokenLength) +
             " printable characters without blanks";
    return false;
  }
  *token = text;
  return true;
}

// Without a token both strings stay empty and Allows never gets to them.
Access::Access(std::string_view token) : required_(!token.empty()) {
  if (!required_) return;
  token_digest_ = Digest(token);
  std::array<unsigned char, 32> random{};
  randombytes_buf(random.data(), random.size());
  // 32 random bytes make 64 hex digits, plus the terminating zero. Hex needs no quoting in a
  // cookie.
  std::array<char, 65> hex{};
  sodium_bin2hex(hex.data(), hex.size(), random.data(), random.size());
  session_ = hex.data();
}

bool Access::TokenMatches(std::string_view candidate) const {
  // False for every candidate when no token is set.
  return required_ && SameDigest(Digest(candidate), token_digest_);
}

bool Access::Allows(std::string_view host, std::string_view authorization,
                    std::string_view cookie) const {
  // The port is dropped first: "localhost:8025" is judged as "localhost".
  if (!required_) return IsLoopbackHost(HostName(host));
  constexpr std::string_view kBearer = "Bearer ";
  if (authorization.size() > kBearer.size() &&
      os::EqualsIgnoreCase(authorization.substr(0, kBearer.size()), kBearer) &&
      TokenMatches(Trim(authorization.substr(kBearer.size()))))
    return true;
  // Reached also after a wrong bearer token, so a valid cookie still lets such a request in.
  const std::string wanted = Digest(session_);
  while (!cookie.empty()) {
    size_t end = cookie.find(';');
    std::string_view pair = Trim(cookie.substr(0, end));
    // Moves past this pair before it is examined, so the `continue` below cannot loop on it. In
    // "theme=dark; kivra_web_session=..." the first pass skips "theme".
    cookie = end == std::string_view::npos ? std::string_view() : cookie.substr(end + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != kSessionCookie) continue;
    if (SameDigest(Digest(pair.substr(eq + 1)), wanted)) return true;
  }
  return false;
}

std::string Access::SessionCookieHeader() const {
  return std::string(kSessionCookie) + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace web

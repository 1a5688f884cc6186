/*
 * Covers the listen address parser, the token file checks and the decision on a request's headers.
 * The first two run through tables of cases, the token files being written into a temporary
 * installation. The last builds one Access without a token and one with, and sends header values
 * straight to Allows, so no server is needed.
 */
#include "tools/web/access.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "host/test_support.h"

namespace web {
namespace {

// The refused rows cover a missing port, an empty port, an empty host, a port one above 65535, a
// stray letter, and an IPv6 address without brackets.
TEST(AccessTest, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8025", true, "127.0.0.1", 8025, true},
      {"127.9.9.9:0", true, "127.9.9.9", 0, true},
      {"localhost:80", true, "localhost", 80, true},
      {"[::1]:8025", true, "::1", 8025, true},
      {"0.0.0.0:8025", true, "0.0.0.0", 8025, false},
      {"192.168.1.5:8025", true, "192.168.1.5", 8025, false},
      {"[::]:8025", true, "::", 8025, false},
      {"status.example.org:443", true, "status.example.org", 443, false},
      {"127.0.0.1", false, "", 0, false},
      {"127.0.0.1:", false, "", 0, false},
      {":8025", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:80a", false, "", 0, false},
      {"::1:8025", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ListenAddress a;
    std::string error;
    // ASSERT rather than EXPECT: after a wrong result the checks below would look at fields or an
    // error that were not set.
    ASSERT_EQ(ParseListen(c.text, &a, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_EQ(error, "bad listen address \"" + std::string(c.text) +
                           "\" (use HOST:PORT or [IPV6]:PORT)");
      continue;
    }
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.loopback, c.loopback);
  }
}

// Accepted rows show that the token is trimmed, that later lines are ignored and that the group
// may read the file. "0123456789abcdef" has exactly the 16 characters required.
TEST(AccessTest, TokenFiles) {
  host::TempInstallation inst;
  const std::string path = inst.DataPath("token");
  struct Case {
    const char* content;
    mode_t mode;
    const char* token;  // nullptr: refused with this error
    const char* error;
  } cases[] = {
      {"0123456789abcdefXYZ\n", 0600, "0123456789abcdefXYZ", ""},
      {"  0123456789abcdef  \r\nsecond line\n", 0640, "0123456789abcdef", ""},
      {"0123456789abcdef\n", 0644, nullptr,
       "may be read or written by others (chmod o-rw)"},
      {"short\n", 0600, nullptr, "must be at least 16 printable characters without blanks"},
      {"0123456789 abcdef\n", 0600, nullptr, "must be at least 16 printable characters without blanks"},
      {"\n", 0600, nullptr, "must be at least 16 printable characters without blanks"},
  };
  // All rows reuse one path, so each overwrites the content and mode of the row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    os::WriteFile(path, c.content);
    // Sets the exact mode, which the umask could have narrowed had it been given at creation.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    std::string token, error;
    bool ok = ReadTokenFile(path, &token, &error);
    if (c.token != nullptr) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(token, c.token);
    } else {
      EXPECT_FALSE(ok);
      // Looks for a part of the message only, as the full text also holds the temporary path.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  std::string token, error;
  EXPECT_FALSE(ReadTokenFile(inst.DataPath("missing"), &token, &error));
  EXPECT_EQ(error, "cannot read the token file " + inst.DataPath("missing"));
  // A directory can be opened for reading, so it is the file type check that has to refuse it.
  EXPECT_FALSE(ReadTokenFile(inst.data(), &token, &error));
  EXPECT_EQ(error, "the token file " + inst.data() + " is not a regular file");
}

TEST(AccessTest, RequestsBringTheTokenOrTheSessionCookie) {
  // Access hashes and draws random bytes without starting libsodium itself, so this must come
  // first.
  ASSERT_GE(sodium_init(), 0);
  Access open("");
  EXPECT_FALSE(open.token_required());
  EXPECT_TRUE(open.Allows("127.0.0.1:8025", "", ""));
  EXPECT_TRUE(open.Allows("localhost:8025", "", ""));
  EXPECT_TRUE(open.Allows("[::1]:8025", "", ""));
  EXPECT_FALSE(open.Allows("evil.example:8025", "", "")) << "a name rebound to 127.0.0.1";
  // A request without a Host header names no loopback host and is refused.
  EXPECT_FALSE(open.Allows("", "", ""));

  const std::string token = "0123456789abcdefXYZ";
  Access closed(token);
  EXPECT_TRUE(closed.token_required());
  EXPECT_TRUE(closed.TokenMatches(token));
  // One character too many must fail: the whole token counts, not its beginning.
  EXPECT_FALSE(closed.TokenMatches(token + "x"));
  EXPECT_FALSE(closed.TokenMatches(""));
  EXPECT_FALSE(closed.Allows("127.0.0.1:1", "", "")) << "loopback is no pass when a token is set";
  EXPECT_TRUE(closed.Allows("any:1", "Bearer " + token, ""));
  // The scheme is matched ignoring case, and the second blank is trimmed off before the token is
  // compared.
  EXPECT_TRUE(closed.Allows("any:1", "bearer  " + token, ""));
  EXPECT_FALSE(closed.Allows("any:1", "Bearer wrong-token-0123456", ""));
  EXPECT_FALSE(closed.Allows("any:1", "Basic " + token, ""));
  // The token itself is no session value; the cookie must carry the random one.
  EXPECT_FALSE(closed.Allows("any:1", "", std::string(kSessionCookie) + "=" + token));

  std::string header = closed.SessionCookieHeader();
  ASSERT_EQ(header.rfind(std::string(kSessionCookie) + "=", 0), 0u);
  EXPECT_NE(header.find("; Path=/; HttpOnly; SameSite=Strict"), std::string::npos);
  // Keeps only NAME=VALUE, the part a browser sends back; the attributes after the first ";" stay
  // behind.
  std::string cookie = header.substr(0, header.find(';'));
  // The name, "=", and 64 hex digits for 32 random bytes.
  EXPECT_EQ(cookie.size(), std::string(kSessionCookie).size() + 1 + 64);
  // The session cookie is found behind another one, and the host no longer matters once a token is
  // set.
  EXPECT_TRUE(closed.Allows("any:1", "", "theme=dark; " + cookie));
  EXPECT_FALSE(closed.Allows("any:1", "", cookie + "0"));
  // Same token, new object: cookies from an earlier run stop working after a restart.
  EXPECT_NE(Access(token).SessionCookieHeader(), header) << "a new session value per run";
}

}  // namespace
}  // namespace web

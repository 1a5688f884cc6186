/*
 * Checks how network line addresses are parsed, then opens real loopback connections to a small
 * terminal that runs in a thread. A connection test first makes the terminal, passes its port to
 * OpenNetLine, and then judges either the line it got or the text of the reason. A terminal serves
 * a single connection, so each attempt that has to reach one gets a new terminal. The terminal's
 * thread fills received_, which the test reads only after joining that thread. The TLS tests share
 * certificate files made once for the suite.
 */
#include "os/net_line.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/test_support.h"

namespace os {
namespace {

TEST(NetLineAddressTest, ParsesTcpAndTlsAddressesOnly) {
  struct Case {
    const char* text;
    bool ok;
    bool tls = false;
    const char* host = "";
    uint16_t port = 0;
  };
  // Refused rows leave the last three fields at their defaults, which are not compared. 65535 and
  // 65536 lie on either side of the port limit, and an IPv6 host needs its brackets because its
  // own colons would blur where the port begins.
  const Case cases[] = {
      {"tcp://127.0.0.1:5000", true, false, "127.0.0.1", 5000},
      {"TLS://pager.example.net:443", true, true, "pager.example.net", 443},
      {"tls://[::1]:65535", true, true, "::1", 65535},
      {"tcp://host:0", false},
      {"tcp://host:65536", false},
      {"tcp://host", false},
      {"tcp://:5000", false},
      {"tcp://host:50a", false},
      {"tcp://host:5000/path", false},
      {"tcp://ho st:5000", false},
      {"tcp://::1:5000", false},
      {"tcp://[::1]5000", false},
      {"tcp://user@host:5000", false},
      {"udp://host:5000", false},
      {"5551234", false},
  };
  for (const Case& c : cases) {
    std::optional<NetLineAddress> a = ParseNetLineAddress(c.text);
    // Must be fatal: on a mismatch the lines below could dereference an empty optional.
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(a->tls, c.tls) << c.text;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
  // A malformed network address is still no telephone number.
  EXPECT_TRUE(IsNetLineAddress("tcp://host"));
  EXPECT_FALSE(IsNetLineAddress("5551234"));
  // The host is held without brackets (see "::1" above), so the text has to put them back.
  EXPECT_EQ(NetLineAddressText(*ParseNetLineAddress("tls://[::1]:7")), "[::1]:7");
}

// A terminal on the loopback address, in a thread, for one connection:
// plain, or TLS with the given certificate. It greets with "hello\r",
// reads until an "x" has come, and closes. Silent, it takes the connection
// and says nothing until the client goes.
class LoopbackTerminal {
 public:
  struct Tls {
    std::string cert;
    std::string key;
  };
  explicit LoopbackTerminal(const Tls* tls = nullptr, bool silent = false) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // sin_port is still 0 here, so bind picks a free port and getsockname reads it back. Tests
    // running side by side therefore do not compete for a fixed number.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      // ASSERT macros cannot be used in a constructor. After this return no thread exists and
      // port_ stays 0, which is why the destructor tests joinable first.
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(a.sin_port);
    if (tls != nullptr) {
      ctx_ = SSL_CTX_new(TLS_server_method());
      EXPECT_EQ(SSL_CTX_use_certificate_chain_file(ctx_, tls->cert.c_str()), 1);
      EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx_, tls->key.c_str(), SSL_FILETYPE_PEM), 1);
    }
    // Started last, because Serve reads listener_ and ctx_ without a lock and both must be settled
    // by then.
    thread_ = std::thread([this, silent] { Serve(silent); });
  }
  ~LoopbackTerminal() {
    // The thread still uses ctx_ and listener_, so it has to end before they are released. Until a
    // client connects, accept keeps this join waiting.
    if (thread_.joinable()) thread_.join();
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    ::close(listener_);
  }

  uint16_t port() const { return port_; }
  // What the terminal read, once it has closed the connection.
  const std::string& received() {
    // The join also makes the thread's writes to received_ visible here; a second call finds
    // nothing to join and returns the same text.
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  void Serve(bool silent) {
    int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    if (silent) {
      char c;
      // read gives 0 once the client closes, which ends the loop. Bytes that come before that,
      // such as the start of a TLS handshake, are dropped unanswered.
      while (::read(fd, &c, 1) > 0) {
      }
      ::close(fd);
      return;
    }
    SSL* ssl = nullptr;
    if (ctx_ != nullptr) {
      ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // A failed handshake is no test failure on this side: a client that refuses the certificate
      // breaks off here, and the test judges the reason the client gives.
      if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        ::close(fd);
        return;
      }
    }
    auto send = [&](std::string_view s) {
      if (ssl != nullptr) return SSL_write(ssl, s.data(), static_cast<int>(s.size())) > 0;
      return ::write(fd, s.data(), s.size()) > 0;
    };
    send("hello\r");
    char buf[64];
    // Searches all the text so far, since "abc" and "x" may arrive in one read or in several.
    while (received_.find('x') == std::string::npos) {
      int n = ssl != nullptr ? SSL_read(ssl, buf, sizeof buf)
                             : static_cast<int>(::read(fd, buf, sizeof buf));
      if (n <= 0) break;
      received_.append(buf, static_cast<size_t>(n));
    }
    if (ssl != nullptr) {
      // Sends the TLS close notice before the socket goes, so that the client sees an orderly end.
      SSL_shutdown(ssl);
      // SSL_set_fd leaves the descriptor with the caller, so freeing the SSL object does not close
      // fd.
      SSL_free(ssl);
    }
    ::close(fd);
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  SSL_CTX* ctx_ = nullptr;
  std::thread thread_;
  std::string received_;
};

class NetLineTest : public ::testing::Test {
 protected:
  // A throw-away CA and certificates (for localhost and for another name),
  // made once for the suite.
  static void SetUpTestSuite() {
    dir_ = new TempDir("net_line");
    std::string command =
        std::string("bash ") + KIVRA_SOURCE_DIR + "/tools/pagesim/make_test_ca.sh " + dir_->path();
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string File(const char* name) { return *dir_ / name; }

  static NetLineAddress Address(bool tls, uint16_t port, const char* host = "127.0.0.1") {
    return NetLineAddress{tls, host, port};
  }
  // The test CA is set by default; a test that wants the system store clears caFile afterwards.
  static NetLineOptions Options(uint64_t timeoutMs = 10'000) {
    NetLineOptions options;
    options.timeoutMs = timeoutMs;
    options.caFile = File("ca.pem");
    return options;
  }

  // Reads from the port until the text has come or a read fails.
  static std::string ReadUntil(SerialPort& port, char last) {
    std::string got;
    char buf[32];
    // A read of 0 bytes adds nothing but uses up one of the 50 tries, so a line that stays quiet
    // ends the loop instead of hanging the test.
    for (int i = 0; i < 50 && got.find(last) == std::string::npos; ++i) {
      long n = port.Read(buf, sizeof buf);
      if (n < 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }

  // The round trip of a line, and the end the terminal makes of it: a read
  // fails, and writes fail without ending the process with SIGPIPE.
  static void Converse(SerialPort& port, LoopbackTerminal& terminal) {
    EXPECT_NE(port.handle(), 0);
    // The serial settings must be accepted on a network line as well, although a socket has no bit
    // rate or parity.
    EXPECT_TRUE(port.SetBitRate(1200));
    EXPECT_TRUE(port.SetLineCharacteristics(7, kParityEven, kStopBitsOne));
    ASSERT_TRUE(port.SetControl(SerialControl{100, 10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadUntil(port, '\r'), "hello\r");
    ASSERT_TRUE(port.Write("abc"));
    // The "x" makes the terminal stop reading and close, so it has to be the last of the expected
    // bytes.
    ASSERT_TRUE(port.Write("x"));
    char buf[8];
    long n = 0;
    // 0 means nothing has come yet; the loop waits for the close to show up as -1.
    for (int i = 0; i < 50 && n == 0; ++i) n = port.Read(buf, sizeof buf);
    EXPECT_EQ(n, -1);
    bool wrote = true;
    // The first write after the close can still succeed, because the system takes the bytes before
    // the other side's reset arrives. Twenty rounds with 10 ms pauses give the failure about 200
    // ms to appear.
    for (int i = 0; i < 20 && wrote; ++i) {
      wrote = port.Write("more");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(wrote);
    EXPECT_EQ(terminal.received(), "abcx");
  }

  static TempDir* dir_;
};

TempDir* NetLineTest::dir_ = nullptr;

TEST_F(NetLineTest, PlainTcpCarriesBytesBothWays) {
  LoopbackTerminal terminal;
  std::string reason;
  std::unique_ptr<SerialPort> port =
      OpenNetLine(Address(false, terminal.port()), Options(), &reason);
  ASSERT_NE(port, nullptr) << reason;
  Converse(*port, terminal);
}

TEST_F(NetLineTest, TlsWithTheTrustedCaAndTheRightNameCarriesBytes) {
  LoopbackTerminal::Tls tls{File("server.pem"), File("server.key")};
  // The same certificate has to match both as a DNS name and as an IP address. Each round needs
  // its own terminal.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    LoopbackTerminal terminal(&tls);
    std::string reason;
    std::unique_ptr<SerialPort> port =
        OpenNetLine(Address(true, terminal.port(), host), Options(), &reason);
    ASSERT_NE(port, nullptr) << host << ": " << reason;
    Converse(*port, terminal);
  }
}

TEST_F(NetLineTest, TlsRefusalsSayWhy) {
  LoopbackTerminal::Tls other{File("other.pem"), File("other.key")};
  LoopbackTerminal::Tls good{File("server.pem"), File("server.key")};
  struct Case {
    const char* label;
    const LoopbackTerminal::Tls* tls;
    bool systemStore;
    std::string expected;
  };
  // The plain terminal sends "hello\r" where a TLS reply is due. Its row expects just the common
  // prefix, leaving the library's wording open.
  const Case cases[] = {
      {"certificate for another name", &other, false,
       "failed: certificate verify failed (hostname mismatch)"},
      {"CA not in the system store", &good, true,
       "failed: certificate verify failed (unable to get local issuer certificate)"},
      {"a plain terminal", nullptr, false, "TLS handshake with localhost:"},
  };
  for (const Case& c : cases) {
    LoopbackTerminal terminal(c.tls);
    NetLineOptions options = Options();
    // With no CA file the system store decides, and that store does not know the test CA.
    if (c.systemStore) options.caFile.clear();
    std::string reason;
    EXPECT_EQ(OpenNetLine(Address(true, terminal.port(), "localhost"), options, &reason), nullptr)
        << c.label;
    EXPECT_NE(reason.find(c.expected), std::string::npos) << c.label << ": " << reason;
    // rfind from position 0 that gives 0 means the reason starts with this text.
    EXPECT_EQ(reason.rfind("TLS handshake with localhost:", 0), 0u) << reason;
  }

  LoopbackTerminal terminal(&good);
  NetLineOptions options = Options();
  options.caFile = File("missing.pem");
  std::string reason;
  EXPECT_EQ(OpenNetLine(Address(true, terminal.port(), "localhost"), options, &reason), nullptr);
  // The reason must name the CA file itself rather than a handshake failure.
  EXPECT_EQ(reason.rfind("CA file " + File("missing.pem") + ": ", 0), 0u) << reason;
}

TEST_F(NetLineTest, NoLineWithinTheTimeOrOnAStopRequest) {
  // Nobody listens on a port just given up.
  uint16_t closed;
  {
    LoopbackTerminal terminal(nullptr, true);
    closed = terminal.port();
    std::string reason;
    // Declared after the terminal, so it is destroyed first. That closes the connection, lets the
    // silent terminal's read loop end, and leaves the port without a listener.
    std::unique_ptr<SerialPort> port = OpenNetLine(Address(false, closed), Options(), &reason);
    ASSERT_NE(port, nullptr) << reason;
  }
  std::string reason;
  EXPECT_EQ(OpenNetLine(Address(false, closed), Options(), &reason), nullptr);
  EXPECT_EQ(reason, "127.0.0.1:" + std::to_string(closed) + ": Connection refused");

  // A terminal that takes the connection and never answers the handshake.
  for (bool stop : {false, true}) {
    LoopbackTerminal terminal(nullptr, true);
    // The limit of 3 seconds below tells the two cases apart: with a 60 s timeout only the stop
    // request, true after 300 ms, can end the call so early; without one, the 400 ms timeout has
    // to.
    NetLineOptions options = Options(stop ? 60'000 : 400);
    auto start = std::chrono::steady_clock::now();
    if (stop) {
      options.stopRequested = [start] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(300);
      };
    }
    std::unique_ptr<SerialPort> port =
        OpenNetLine(Address(true, terminal.port()), options, &reason);
    EXPECT_EQ(port, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(reason.find(stop ? "failed: stopped" : "failed: no answer within the time"),
              std::string::npos)
        << reason;
  }
}

}  // namespace
}  // namespace os

// pagesim as a program: its command line, the modem's pseudo-terminal with
// parity, and TAP over TCP and TLS, driven from outside as the gateway or
// another client would.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/pagesim/paging_company.h"
#include "tools/pagesim/parity.h"
#include "tools/pagesim/pagesim_process.h"

namespace pagesim_test {
namespace {

using pagesim::Parity;

std::string Block(const std::string& content) {
  std::string b = "\x02" + content + "\x03";
  return b + pagesim::CompanyChecksum(b) + "\r";
}

// The answers of a whole TAP call with one page to PIN 5550001.
constexpr const char* kCallAnswers[] = {"ID=", "110 1.8\r\x06\r\x1b[p\r", "211 Page(s) Sent\r\x06\r",
                                        "115 Goodbye\r\x1b\x04\r"};

// A byte stream the test talks over: the terminal, a socket, or TLS.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual bool Write(const std::string& bytes) = 0;
  // Up to n bytes within ms; "" at the end of the stream or the time.
  virtual std::string Read(size_t n, int ms) = 0;

  // Reads until exactly `expected` has come (or something else, or 5 s).
  std::string Expect(const std::string& expected) {
    std::string got;
    while (got.size() < expected.size() && expected.compare(0, got.size(), got) == 0) {
      std::string more = Read(expected.size() - got.size(), 5000);
      if (more.empty()) break;
      got += more;
    }
    return got;
  }
  // One whole call, answer by answer.
  void Call(const std::string& text) {
    const std::string said[] = {"\r", "\x1bPG1\r", Block("5550001\r" + text + "\r"), "\x04\r"};
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(Write(said[i]));
      ASSERT_EQ(Expect(kCallAnswers[i]), kCallAnswers[i]) << "step " << i;
    }
  }
};

class FdPeer : public Peer {
 public:
  explicit FdPeer(int fd) : fd_(fd) {}
  ~FdPeer() override { ::close(fd_); }
  bool Write(const std::string& bytes) override {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  std::string Read(size_t n, int ms) override {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return "";
    std::string buf(n, '\0');
    ssize_t got = ::read(fd_, buf.data(), n);
    return got > 0 ? buf.substr(0, static_cast<size_t>(got)) : "";
  }

 protected:
  int fd_;
};

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PagesimProgramTest, HelpVersionAndBadOptions) {
  PagesimRun help = RunPagesim({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: pagesim --device-dir DIR --port NAME", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  PagesimRun version = RunPagesim({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "pagesim 1.12\n");
  PagesimRun unknown = RunPagesim({"--device-dir", "/tmp", "--port", "X", "--bogus"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "pagesim: unknown option --bogus (see pagesim --help)\n");
  PagesimRun bad = RunPagesim({"--listen", "127.0.0.1:0", "--rate", "fast"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "pagesim: bad or missing value for --rate\n");
  // A line that cannot be set up is a failure to run, not a usage error.
  PagesimRun missing = RunPagesim({"--device-dir", "/nonexistent/dir", "--port", "COM1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "pagesim: cannot link /nonexistent/dir/COM1: No such file or directory\n");
}

// With --parity even the terminal is a 7E1 line: every byte that comes out
// has even parity, every byte that goes in must, and one that has not is
// dropped as noise.
TEST(PagesimProgramTest, ParityOnThePseudoTerminal) {
  ScratchDir dir;
  PagesimProcess sim({"--device-dir", dir.path(), "--port", "COM1", "--parity", "even",
                      "--connect-delay", "0", "--company"});
  ASSERT_TRUE(sim.ready());
  int fd = ::open(sim.where().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FdPeer line(fd);
  // "AT" with a wrong-parity byte between: the modem sees "AT".
  std::string at = pagesim::AddParity("A", Parity::kEven) + pagesim::AddParity("X", Parity::kOdd) +
                   pagesim::AddParity("TE0\r", Parity::kEven);
  ASSERT_TRUE(line.Write(at));
  std::string answer = line.Expect(pagesim::AddParity("ATE0\r\r\nOK\r\n", Parity::kEven));
  EXPECT_EQ(answer, pagesim::AddParity("ATE0\r\r\nOK\r\n", Parity::kEven));
  // The paging company speaks 7E1 too.
  ASSERT_TRUE(line.Write(pagesim::AddParity("ATD1\r", Parity::kEven)));
  EXPECT_EQ(line.Expect(pagesim::AddParity("\r\nCONNECT 9600\r\n", Parity::kEven)),
            pagesim::AddParity("\r\nCONNECT 9600\r\n", Parity::kEven));
  ASSERT_TRUE(line.Write(pagesim::AddParity("\r", Parity::kEven)));
  EXPECT_EQ(line.Expect(pagesim::AddParity("ID=", Parity::kEven)),
            pagesim::AddParity("ID=", Parity::kEven));
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(sim.err(), "pagesim: dropped 1 received byte(s) with the wrong parity\n");
}

TEST(PagesimProgramTest, TapOverTcpTakesOneConnectionAfterAnother) {
  ScratchDir dir;
  std::string pages = dir.path() + "/pages.jsonl";
  PagesimProcess sim({"--listen", "127.0.0.1:0", "--company", "--pages", pages});
  ASSERT_TRUE(sim.ready());
  ASSERT_GT(sim.port(), 0);
  EXPECT_EQ(sim.where(), "127.0.0.1:" + std::to_string(sim.port()));
  for (const char* text : {"first", "second"}) {
    int fd = Connect(sim.port());
    ASSERT_GE(fd, 0);
    FdPeer peer(fd);
    peer.Call(text);
    // The terminal hung up after its goodbye: the connection is closed.
    EXPECT_EQ(peer.Read(1, 5000), "");
  }
  // A connection dropped by the client in mid-call ends that call only.
  {
    int fd = Connect(sim.port());
    ASSERT_GE(fd, 0);
    FdPeer peer(fd);
    ASSERT_TRUE(peer.Write("\r"));
    EXPECT_EQ(peer.Expect("ID="), "ID=");
  }
  int fd = Connect(sim.port());
  ASSERT_GE(fd, 0);
  FdPeer peer(fd);
  peer.Call("fourth");
  EXPECT_EQ(sim.Stop(), 0);
  std::string recorded = ReadFile(pages);
  EXPECT_NE(recorded.find("\"text\":\"first\",\"time\":"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"text\":\"second\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"text\":\"fourth\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"call\":4}"), std::string::npos) << recorded;
}

// A TLS client that trusts only the test's CA and checks the name.
class TlsPeer : public Peer {
 public:
  TlsPeer(int port, const std::string& caFile, const std::string& host) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    fd_ = Connect(port);
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set1_host(ssl_, host.c_str());
    connected_ = fd_ >= 0 && SSL_connect(ssl_) == 1;
    ERR_clear_error();
  }
  ~TlsPeer() override {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  int version() const { return SSL_version(ssl_); }
  bool Write(const std::string& bytes) override {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }
  std::string Read(size_t n, int ms) override {
    if (SSL_pending(ssl_) == 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, ms) <= 0) return "";
    }
    std::string buf(n, '\0');
    int got = SSL_read(ssl_, buf.data(), static_cast<int>(n));
    ERR_clear_error();
    return got > 0 ? buf.substr(0, static_cast<size_t>(got)) : "";
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
};

TEST(PagesimProgramTest, TapOverTlsWithACertificateTheClientChecks) {
  ScratchDir dir;
  std::string script = std::string(KIVRA_SOURCE_DIR) + "/tools/pagesim/make_test_ca.sh";
  ASSERT_EQ(std::system(("bash " + script + " " + dir.path()).c_str()), 0);
  std::string pages = dir.path() + "/pages.jsonl";
  PagesimProcess sim({"--listen", "127.0.0.1:0", "--tls-cert", dir.path() + "/server.pem",
                      "--tls-key", dir.path() + "/server.key", "--company", "--pages", pages});
  ASSERT_TRUE(sim.ready());
  {
    TlsPeer peer(sim.port(), dir.path() + "/ca.pem", "localhost");
    ASSERT_TRUE(peer.connected());
    EXPECT_GE(peer.version(), TLS1_2_VERSION);
    peer.Call("over TLS");
    EXPECT_EQ(peer.Read(1, 5000), "");  // closed after the goodbye
  }
  // A client that refuses the certificate (another name) gets no call, and
  // the next one is served.
  {
    TlsPeer refused(sim.port(), dir.path() + "/ca.pem", "other.invalid");
    EXPECT_FALSE(refused.connected());
  }
  {
    TlsPeer peer(sim.port(), dir.path() + "/ca.pem", "127.0.0.1");
    ASSERT_TRUE(peer.connected());
    peer.Call("again");
  }
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_NE(sim.err().find("pagesim: TLS handshake failed: "), std::string::npos) << sim.err();
  std::string recorded = ReadFile(pages);
  EXPECT_NE(recorded.find("\"text\":\"over TLS\""), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("\"text\":\"again\""), std::string::npos) << recorded;
}

TEST(PagesimProgramTest, TlsCertificateThatDoesNotLoadIsRefusedAtStart) {
  ScratchDir dir;
  PagesimRun run = RunPagesim({"--listen", "127.0.0.1:0", "--tls-cert", dir.path() + "/none.pem",
                               "--tls-key", dir.path() + "/none.key"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("pagesim: " + dir.path() + "/none.pem: ", 0), 0u) << run.err;
}

}  // namespace
}  // namespace pagesim_test

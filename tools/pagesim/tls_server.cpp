/*
 * Runs OpenSSL over non-blocking sockets. Create builds the shared context with certificate and
 * key; Accept makes an SSL object from it, runs the handshake and returns a Tls connection that
 * owns both the SSL object and the descriptor. An SSL_accept or SSL_write that cannot finish goes
 * through WaitAsAsked and is then repeated, while Read just reports that nothing came. Failure
 * texts are drawn from OpenSSL's error queue, which failed reads and writes empty without
 * reporting it.
 */
#include "tools/pagesim/tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <unistd.h>

namespace pagesim {
namespace {

// OpenSSL's reasons for the last failure, oldest first; the fallback when
// it queued none.
std::string TlsErrors(const char* fallback) {
  std::string text;
  // ERR_get_error removes what it returns, so the queue is empty afterwards and old reasons do not
  // show up in a later text.
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? fallback : text;
}

struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// Waits for the socket as OpenSSL asks after a call that could not finish.
bool WaitAsAsked(SSL* ssl, int result, int fd, uint64_t until, StopSignals& stop) {
  int e = SSL_get_error(ssl, result);
  if (e == SSL_ERROR_WANT_READ) return WaitReady(fd, POLLIN, until, stop);
  if (e == SSL_ERROR_WANT_WRITE) return WaitReady(fd, POLLOUT, until, stop);
  return false;
}

class Tls : public Connection {
 public:
  Tls(int fd, SslPtr ssl) : fd_(fd), ssl_(std::move(ssl)) {}
  ~Tls() override {
    // close_notify, so the peer can tell an end from a cut line; it is not
    // waited for.
    SSL_shutdown(ssl_.get());
    ssl_.reset();
    ::close(fd_);
  }
  int fd() const override { return fd_; }
  // Decrypted bytes held by OpenSSL are invisible to poll. A 1000-byte record gives 512 bytes to
  // the first Read and leaves 488 pending here.
  bool Buffered() const override { return SSL_pending(ssl_.get()) > 0; }

  ReadResult Read(std::string* out) override {
    char buf[512];
    int n = SSL_read(ssl_.get(), buf, sizeof buf);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
      return ReadResult::kData;
    }
    int e = SSL_get_error(ssl_.get(), n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return ReadResult::kNothing;
    // A leftover entry would mislead the next SSL_get_error on this thread.
    ERR_clear_error();
    return ReadResult::kClosed;
  }

  bool Write(std::string_view bytes, StopSignals& stop) override {
    // A fresh time limit starts with each wait, so kWriteWaitMs bounds one stall and not the whole
    // write.
    while (!bytes.empty()) {
      int n = SSL_write(ssl_.get(), bytes.data(), static_cast<int>(bytes.size()));
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (!WaitAsAsked(ssl_.get(), n, fd_, NowMillis() + kWriteWaitMs, stop)) {
        ERR_clear_error();
        return false;
      }
    }
    return true;
  }

 private:
  int fd_;
  SslPtr ssl_;
};

}  // namespace

struct TlsServer::Context {
  // SSL_CTX_free accepts null, so a Context whose ctx was never made can be destroyed too.
  ~Context() { SSL_CTX_free(ctx); }
  SSL_CTX* ctx = nullptr;
};

TlsServer::TlsServer(std::unique_ptr<Context> context) : context_(std::move(context)) {}
TlsServer::~TlsServer() = default;

std::unique_ptr<TlsServer> TlsServer::Create(const std::string& certFile,
                                             const std::string& keyFile, std::string* error) {
  auto context = std::make_unique<Context>();
  context->ctx = SSL_CTX_new(TLS_server_method());
  if (context->ctx == nullptr) {
    *error = TlsErrors("cannot make a TLS context");
    return nullptr;
  }
  SSL_CTX* ctx = context->ctx;
  // A partial write leaves the rest to the next call with the same bytes.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    *error = TlsErrors("cannot require TLS 1.2");
    return nullptr;
  }
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    *error = certFile + ": " + TlsErrors("cannot load the certificate");
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = keyFile + ": " + TlsErrors("cannot load the key");
    return nullptr;
  }
  if (SSL_CTX_check_private_key(ctx) != 1) {
    *error = keyFile + ": " + TlsErrors("the key does not belong to the certificate");
    return nullptr;
  }
  return std::unique_ptr<TlsServer>(new TlsServer(std::move(context)));
}

std::unique_ptr<Connection> TlsServer::Accept(int fd, StopSignals& stop, std::string* error) {
  SslPtr ssl(SSL_new(context_->ctx));
  if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
    *error = TlsErrors("cannot start TLS");
    ::close(fd);
    return nullptr;
  }
  // Set once, outside the loop: a peer that trickles bytes cannot stretch the handshake past the
  // 10,000 ms.
  const uint64_t until = NowMillis() + kHandshakeMs;
  for (;;) {
    int r = SSL_accept(ssl.get());
    // The connection now owns the descriptor and closes it when destroyed.
    if (r == 1) return std::make_unique<Tls>(fd, std::move(ssl));
    if (!WaitAsAsked(ssl.get(), r, fd, until, stop)) {
      *error = TlsErrors(stop.stopped() ? "stopped" : "the handshake did not finish");
      // Free the SSL object while its descriptor is still open.
      ssl.reset();
      ::close(fd);
      return nullptr;
    }
  }
}

}  // namespace pagesim

// The TLS line of os/net_line.h, on OpenSSL.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "os/net_line_internal.h"

namespace os::net_internal {
namespace {

// OpenSSL's queued reasons, oldest first; the fallback when it queued none.
std::string TlsErrors(const char* fallback) {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? fallback : text;
}

// OpenSSL writes to the socket with write(2): a peer that has gone would
// raise SIGPIPE and end the gateway. While this guard lives SIGPIPE is
// blocked for the thread, and one that the guarded calls raised is taken
// away before it is unblocked.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
  }
  ~SigpipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec none{0, 0};
      int saved = errno;
      ::sigtimedwait(&pipe, nullptr, &none);
      errno = saved;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t saved_;
  bool wasPending_ = false;
};

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// Waits for the socket as OpenSSL asked after a call that could not finish.
Wait WaitAsAsked(SSL* ssl, int result, int fd, uint64_t untilMs,
                 const std::function<bool()>& stopRequested) {
  int e = SSL_get_error(ssl, result);
  if (e == SSL_ERROR_WANT_READ) return WaitFor(fd, POLLIN, untilMs, stopRequested);
  if (e == SSL_ERROR_WANT_WRITE) return WaitFor(fd, POLLOUT, untilMs, stopRequested);
  return Wait::kFailed;
}

class TlsPort : public NetPort {
 public:
  TlsPort(UniqueFd fd, SslCtxPtr ctx, SslPtr ssl)
      : NetPort(std::move(fd)), ctx_(std::move(ctx)), ssl_(std::move(ssl)) {}
  ~TlsPort() override {
    // close_notify, so the terminal can tell an end from a cut line; its
    // answer is not waited for.
    SigpipeGuard guard;
    SSL_shutdown(ssl_.get());
    ERR_clear_error();
  }

  bool Write(std::string_view bytes) override {
    SigpipeGuard guard;
    size_t done = 0;
    while (done < bytes.size()) {
      size_t written = 0;
      int r = SSL_write_ex(ssl_.get(), bytes.data() + done, bytes.size() - done, &written);
      if (r == 1) {
        done += written;
      } else if (WaitAsAsked(ssl_.get(), r, fd(), NowMs() + WriteTimeoutMs(), nullptr) !=
                 Wait::kReady) {
        ERR_clear_error();
        break;
      }
    }
    return done > 0 || bytes.empty();
  }

  long Read(char* buffer, size_t capacity) override {
    if (capacity == 0) return 0;
    SigpipeGuard guard;  // a read may answer the peer (a renegotiation, an alert)
    const uint64_t until = NowMs() + ReadTimeoutMs();
    for (;;) {
      size_t got = 0;
      int r = SSL_read_ex(ssl_.get(), buffer, capacity, &got);
      if (r == 1) return static_cast<long>(got);
      switch (WaitAsAsked(ssl_.get(), r, fd(), until, nullptr)) {
        case Wait::kReady: continue;
        case Wait::kTimedOut: return 0;
        default:
          // The peer's close_notify, a cut connection or a broken record.
          ERR_clear_error();
          return -1;
      }
    }
  }

 private:
  SslCtxPtr ctx_;
  SslPtr ssl_;
};

bool IsAddressLiteral(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The context: TLS 1.2 or later, the peer verified against the CA file or
// the system's store.
SslCtxPtr MakeContext(const NetLineOptions& options, std::string* reason) {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    *reason = TlsErrors("cannot make a TLS context");
    return nullptr;
  }
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    *reason = TlsErrors("cannot require TLS 1.2");
    return nullptr;
  }
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  bool loaded = options.caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx.get()) == 1
                                       : SSL_CTX_load_verify_locations(
                                             ctx.get(), options.caFile.c_str(), nullptr) == 1;
  if (!loaded) {
    *reason = (options.caFile.empty() ? std::string("the system's CA store")
                                      : "CA file " + options.caFile) +
              ": " + TlsErrors("cannot be read");
    return nullptr;
  }
  return ctx;
}

}  // namespace

std::unique_ptr<SerialPort> OpenTls(UniqueFd fd, const NetLineAddress& address,
                                    const NetLineOptions& options, uint64_t untilMs,
                                    std::string* reason) {
  ERR_clear_error();
  const std::string where = NetLineAddressText(address);
  SslCtxPtr ctx = MakeContext(options, reason);
  if (!ctx) return nullptr;
  SslPtr ssl(SSL_new(ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), fd.get()) != 1) {
    *reason = TlsErrors("cannot start TLS");
    return nullptr;
  }
  // The name (or address) the certificate must carry; a name is also sent
  // (SNI) so that a terminal with several names shows the right one.
  bool named;
  if (IsAddressLiteral(address.host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), address.host.c_str()) == 1;
  } else {
    SSL_set_hostflags(ssl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named = SSL_set1_host(ssl.get(), address.host.c_str()) == 1 &&
            SSL_set_tlsext_host_name(ssl.get(), address.host.c_str()) == 1;
  }
  if (!named) {
    *reason = "TLS: " + where + ": " + TlsErrors("cannot check the name");
    return nullptr;
  }
  SigpipeGuard guard;
  for (;;) {
    int r = SSL_connect(ssl.get());
    if (r == 1) break;
    int sslError = SSL_get_error(ssl.get(), r);
    Wait wait = WaitAsAsked(ssl.get(), r, fd.get(), untilMs, options.stopRequested);
    if (wait == Wait::kReady) continue;
    std::string why;
    long verified = SSL_get_verify_result(ssl.get());
    if (wait == Wait::kTimedOut) {
      why = "no answer within the time";
    } else if (wait == Wait::kStopped) {
      why = "stopped";
    } else if (verified != X509_V_OK) {
      why = std::string("certificate verify failed (") + X509_verify_cert_error_string(verified) +
            ")";
      ERR_clear_error();
    } else if (sslError == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
      why = errno != 0 ? std::strerror(errno) : "the connection was closed";
    } else {
      why = TlsErrors("the handshake failed");
    }
    *reason = "TLS handshake with " + where + " failed: " + why;
    return nullptr;
  }
  return std::make_unique<TlsPort>(std::move(fd), std::move(ctx), std::move(ssl));
}

}  // namespace os::net_internal

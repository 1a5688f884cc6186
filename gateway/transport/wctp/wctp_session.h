// The HTTPS side of WCTP: one libcurl handle per pass over a service's
// mail file, so that every page of the pass goes over one kept connection.
// The server's certificate is always verified (the system's CA store, or
// the CA file of the settings) and its name checked against the URL's host;
// nothing turns that off. Redirects are not followed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace gateway {

struct WctpEndpoint {
  std::string url;              // https://HOST[:PORT]/PATH, checked with WctpCheckUrl
  bool allowPlainHttp = false;  // http:// as well (PagerAllowPlainHTTP=1)
  std::string caFile;           // PEM file of the only CAs to trust; empty: the system's store
  uint32_t connectMs = 60'000;  // the connection, TLS handshake included
  uint32_t replyMs = 15'000;    // then the reply, from the request sent
};

// What one POST brought.
struct HttpExchange {
  enum class Result {
    kAnswered,       // an HTTP reply came; status and body are set
    kConnectFailed,  // no connection (refused, unreachable, name unknown, or
                     // none made within the connection wait)
    kTimedOut,       // the request went out, but no whole reply came in time
    kTlsFailed,      // the handshake failed or the certificate was refused
    kTooLarge,       // the reply grew beyond kWctpReplyMax and was cut off
    kFailed,         // any other failure of the transfer
  };
  Result result = Result::kFailed;
  long status = 0;             // the HTTP status of an answer
  std::string body;            // the reply's body, at most kWctpReplyMax bytes
  std::string error;           // libcurl's reason when not answered
  bool newConnection = false;  // a connection was made for this request
};

// Why a URL is not one a WCTP service can use; "" when it is.
std::string WctpCheckUrl(std::string_view url, bool allowPlainHttp);

class WctpSession {
 public:
  // A session for the endpoint; nothing and *error when libcurl cannot
  // make a handle (no connection is made yet).
  static std::unique_ptr<WctpSession> Create(const WctpEndpoint& endpoint, std::string* error);
  ~WctpSession();  // closes the connection
  WctpSession(const WctpSession&) = delete;
  WctpSession& operator=(const WctpSession&) = delete;

  // POSTs one request (text/xml) over the kept connection, making one when
  // there is none, and waits for the reply within the endpoint's waits.
  HttpExchange Post(std::string_view xml);

 private:
  struct Handle;
  explicit WctpSession(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace gateway

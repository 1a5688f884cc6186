/*
 * Runs blocking POSTs through one libcurl handle and sorts each result into an HttpExchange.
 * Create sets the options that hold for every request; Post resets the state of the last one and
 * starts the transfer, during which Write gathers the reply and Progress watches the wait for it.
 * Both callbacks leave flags in Handle, which Post reads together with libcurl's code. As that
 * state belongs to one request at a time, two threads must not post through one session at once.
 */
#include "gateway/transport/wctp/wctp_session.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>

#include "gateway/transport/wctp/wctp_reply.h"

namespace gateway {
namespace {

// Both public ways in, WctpCheckUrl and Create, call this before they use libcurl; call_once keeps
// two threads from initializing it together.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The part of a parsed URL, or "" when it has none.
std::string Part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  // libcurl reports a missing part as an error, not as an empty text. What it returns is a copy
  // that curl_free has to release.
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  std::string value(text);
  curl_free(text);
  return value;
}

using Clock = std::chrono::steady_clock;

}  // namespace

std::string WctpCheckUrl(std::string_view url, bool allowPlainHttp) {
  GlobalInit();
  std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
  // libcurl needs a text that ends in NUL, which a string_view does not promise.
  std::string text(url);
  // With no flags set libcurl does not guess a missing scheme, so "host/path" alone is refused
  // here.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return "not a URL of the form https://HOST[:PORT]/PATH";
  }
  std::string scheme = Part(parsed.get(), CURLUPART_SCHEME);
  if (scheme == "http") {
    if (!allowPlainHttp) {
      return "http:// sends the security code in the clear; it needs PagerAllowPlainHTTP=1";
    }
  } else if (scheme != "https") {
    return "not a URL of the form https://HOST[:PORT]/PATH";
  }
  if (Part(parsed.get(), CURLUPART_HOST).empty()) return "a URL without a host";
  if (!Part(parsed.get(), CURLUPART_USER).empty() ||
      !Part(parsed.get(), CURLUPART_PASSWORD).empty()) {
    return "a URL with a user name or password (the security code is PagerTAPPassword)";
  }
  return "";
}

// libcurl keeps plain pointers to this object and to its error buffer, so it must stay at one
// address; the session therefore holds it by unique_ptr and moves only the pointer.
struct WctpSession::Handle {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  WctpEndpoint endpoint;
  char error[CURL_ERROR_SIZE] = {};
  // The reply being received, and the time limit of the current request.
  std::string body;
  bool tooLarge = false;
  uint32_t replyMs = 0;
  bool sent = false;
  Clock::time_point sentAt;
  bool replyLate = false;

  ~Handle() {
    // The handle goes first because it still refers to the header list. curl is null when Create
    // could not get a handle.
    if (curl != nullptr) curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }

  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* h = static_cast<Handle*>(self);
    size_t n = size * count;
    // Tested before the append, so body never grows past the limit: with 65000 bytes in hand a
    // piece of 536 still fits into 65536, one of 537 ends the transfer.
    if (h->body.size() + n > kWctpReplyMax) {
      h->tooLarge = true;
      return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    h->body.append(data, n);
    return n;
  }

  // The wait for the reply starts when the whole request is out, also on
  // a kept connection, where no connection time comes before it.
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow) {
    auto* h = static_cast<Handle*>(self);
    // libcurl also calls this before it knows the size of the upload, when both numbers are 0;
    // without upTotal > 0 the clock would start before anything was sent.
    if (!h->sent && upTotal > 0 && upNow >= upTotal) {
      h->sent = true;
      h->sentAt = Clock::now();
    }
    // libcurl calls this about once a second while nothing moves, so the limit may be passed by a
    // moment. Any return but 0 ends the transfer with CURLE_ABORTED_BY_CALLBACK.
    if (h->sent && Clock::now() - h->sentAt > std::chrono::milliseconds(h->replyMs)) {
      h->replyLate = true;
      return 1;
    }
    return 0;
  }
};

WctpSession::WctpSession(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
WctpSession::~WctpSession() = default;

std::unique_ptr<WctpSession> WctpSession::Create(const WctpEndpoint& endpoint, std::string* error) {
  GlobalInit();
  auto h = std::make_unique<Handle>();
  h->endpoint = endpoint;
  h->curl = curl_easy_init();
  if (h->curl == nullptr) {
    *error = "libcurl could not make a handle";
    return nullptr;
  }
  CURL* c = h->curl;
  h->headers = curl_slist_append(h->headers, "Content-Type: text/xml; charset=utf-8");
  // Without this libcurl may wait for "100 Continue" before the body.
  h->headers = curl_slist_append(h->headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, h->endpoint.url.c_str());
  // Holds for the transfer itself, whether or not the URL went through WctpCheckUrl.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, endpoint.allowPlainHttp ? "http,https" : "https");
  // A redirect therefore comes back as an answer with its 3xx status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!h->endpoint.caFile.empty()) {
    // The file's CAs instead of the system's: Debian's libcurl also looks
    // into /etc/ssl/certs unless told not to.
    curl_easy_setopt(c, CURLOPT_CAINFO, h->endpoint.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(endpoint.connectMs));
  // The outer limit for a whole request, 75000 ms with the default waits. A kept connection needs
  // no time to connect, so this alone would leave the reply far more than replyMs; Progress sets
  // the closer limit.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(endpoint.connectMs) + static_cast<long>(endpoint.replyMs));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, h->headers);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "vorpex");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h->error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Handle::Write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, h.get());
  // libcurl calls the progress function only when this is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Handle::Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, h.get());
  return std::unique_ptr<WctpSession>(new WctpSession(std::move(h)));
}

HttpExchange WctpSession::Post(std::string_view xml) {
  Handle& h = *handle_;
  // Everything the callbacks write is cleared first, or an earlier request's flags would decide
  // how this one is sorted.
  h.body.clear();
  h.tooLarge = false;
  h.sent = false;
  h.replyLate = false;
  h.replyMs = h.endpoint.replyMs;
  // libcurl does not fill the buffer for every error; emptied, it cannot pass on an old message,
  // and the general text for the code is used below.
  h.error[0] = '\0';
  // libcurl does not copy the body, so xml must live until curl_easy_perform returns. The size is
  // given because the view need not end in NUL.
  curl_easy_setopt(h.curl, CURLOPT_POSTFIELDS, xml.data());
  curl_easy_setopt(h.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(xml.size()));
  CURLcode code = curl_easy_perform(h.curl);

  HttpExchange x;
  long connects = 0;
  curl_easy_getinfo(h.curl, CURLINFO_NUM_CONNECTS, &connects);
  // Counts the connections this transfer had to make, so it is 0 when the kept one was used.
  x.newConnection = connects > 0;
  // Says only that a whole HTTP reply came; a status of 500 is an answer as well, and judging it
  // is left to the caller.
  if (code == CURLE_OK) {
    x.result = HttpExchange::Result::kAnswered;
    curl_easy_getinfo(h.curl, CURLINFO_RESPONSE_CODE, &x.status);
    x.body = std::move(h.body);
    return x;
  }
  x.error = h.error[0] != '\0' ? h.error : curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: x.result = HttpExchange::Result::kConnectFailed; break;
    case CURLE_OPERATION_TIMEDOUT:
      // Before the request was out there was no connection to speak of.
      x.result = h.sent ? HttpExchange::Result::kTimedOut : HttpExchange::Result::kConnectFailed;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
      // The flag tells the session's own time limit from any other abort.
      x.result = h.replyLate ? HttpExchange::Result::kTimedOut : HttpExchange::Result::kFailed;
      if (h.replyLate) x.error = "no reply within " + std::to_string(h.replyMs) + " ms";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE: x.result = HttpExchange::Result::kTlsFailed; break;
    case CURLE_WRITE_ERROR:
      x.result = h.tooLarge ? HttpExchange::Result::kTooLarge : HttpExchange::Result::kFailed;
      if (h.tooLarge) x.error = "a reply larger than 64 KiB";
      break;
    default: x.result = HttpExchange::Result::kFailed;
  }
  return x;
}

}  // namespace gateway

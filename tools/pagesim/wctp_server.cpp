/*
 * Puts a WctpCompany behind a cpp-httplib server. Create binds the port, and Run then registers
 * one POST handler and listens on a second thread, while the calling thread waits for the stop
 * signal. Handlers may run on several threads at once and share the company, the call numbers and
 * the stop flag under one mutex. Shutdown first wakes the handlers that wait, then stops the
 * server and joins the thread.
 */
#include "tools/pagesim/wctp_server.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace pagesim {
namespace {

// The longest request taken; a page is a few hundred bytes.
constexpr size_t kRequestMax = 1 << 20;

}  // namespace

struct WctpServer::Http {
  std::unique_ptr<httplib::Server> server;
  std::mutex mutex;  // the company, the calls and stopping
  std::condition_variable stopping;
  bool stop = false;
  std::map<std::string, uint32_t> calls;  // connection -> its call number
};

WctpServer::WctpServer(std::unique_ptr<Http> http, uint16_t port)
    : http_(std::move(http)), port_(port) {}

// Defined here, where Http is a complete type, as unique_ptr needs to delete it.
WctpServer::~WctpServer() = default;

std::unique_ptr<WctpServer> WctpServer::Create(const std::string& host, uint16_t port,
                                               const std::string& certFile,
                                               const std::string& keyFile, std::string* error) {
  auto http = std::make_unique<Http>();
  if (certFile.empty()) {
    http->server = std::make_unique<httplib::Server>();
  } else {
    auto tls = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
    if (!tls->is_valid()) {
      const char* reason = ERR_reason_error_string(ERR_peek_last_error());
      *error = "cannot load the certificate " + certFile + " or its key " + keyFile +
               (reason != nullptr ? ": " + std::string(reason) : "");
      ERR_clear_error();
      return nullptr;
    }
    SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
    http->server = std::move(tls);
  }
  httplib::Server& server = *http->server;
  server.set_keep_alive_max_count(1000);
  server.set_keep_alive_timeout(30);
  server.set_payload_max_length(kRequestMax);
  int bound =
      port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
  // Both ways of binding give -1 on failure and otherwise the port, so port 0 ends up as the
  // number chosen.
  if (bound <= 0) {
    *error = "cannot listen on " + host + ":" + std::to_string(port);
    return nullptr;
  }
  return std::unique_ptr<WctpServer>(new WctpServer(std::move(http), static_cast<uint16_t>(bound)));
}

void WctpServer::Run(WctpCompany& company, uint64_t delayMs, StopSignals& stop) {
  Http& h = *http_;
  h.server->Post(".*", [&](const httplib::Request& request, httplib::Response& response) {
    std::unique_lock<std::mutex> lock(h.mutex);
    std::string connection = request.remote_addr + ":" + std::to_string(request.remote_port);
    // emplace keeps an existing entry: the first connection gets 1, the second 2, and a further
    // request on the first gets 1 again.
    auto [call, added] = h.calls.emplace(connection, static_cast<uint32_t>(h.calls.size() + 1));
    (void)added;
    WctpAnswer answer = company.Answer(request.body, call->second, NowMillis());
    if (answer.silent) {
      h.stopping.wait(lock, [&] { return h.stop; });
      return;
    }
    // Waiting releases the mutex, so a delayed answer does not hold up other requests; a stop ends
    // the delay early.
    h.stopping.wait_for(lock, std::chrono::milliseconds(delayMs), [&] { return h.stop; });
    response.status = answer.httpStatus;
    response.set_content(answer.body, "text/xml; charset=utf-8");
  });
  std::thread listening([&] { h.server->listen_after_bind(); });
  while (!stop.stopped()) stop.Wait(nullptr, 0, UINT64_MAX);
  {
    // The flag changes under the mutex, so that no handler misses it between testing it and going
    // to sleep.
    std::lock_guard<std::mutex> lock(h.mutex);
    h.stop = true;
  }
  h.stopping.notify_all();
  // stop() does nothing to a server that has not begun to listen yet.
  while (!h.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  h.server->stop();
  listening.join();
}

}  // namespace pagesim

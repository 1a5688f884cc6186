/*
 * Runs an HTTP server on a thread of its own and answers POSTs with the replies a test sets up.
 * Handlers and the test's calls meet in the replies, the recorded requests and the stop flag,
 * which share one mutex. The constructor returns once the server runs; the destructor first wakes
 * delayed handlers, then stops the server and joins its thread.
 */
#include "gateway/testing/wctp_carrier.h"

#include <httplib.h>

#include <chrono>

namespace gateway::testing {

std::string WctpConfirmationOf(const std::string& inner) {
  return "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE wctp-Operation SYSTEM \"http://dtd.wctp.org/wctp-dtd-v1r3.dtd\">\n"
         "<wctp-Operation wctpVersion=\"wctp-dtd-v1r3\">\n"
         "  <wctp-Confirmation>" +
         inner +
         "</wctp-Confirmation>\n"
         "</wctp-Operation>\n";
}

std::string WctpAccepted() {
  return WctpConfirmationOf("<wctp-Success successCode=\"200\" successText=\"Accepted\"/>");
}

WctpCarrier::WctpCarrier(const std::string& cert, const std::string& key) {
  if (cert.empty()) {
    server_ = std::make_unique<httplib::Server>();
  } else {
    server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  }
  server_->Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    CarrierReply reply;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Requests sent over one kept-alive connection come from the same address and port, so the
      // set counts them once.
      connections_.insert(request.remote_addr + ":" + std::to_string(request.remote_port));
      requests_.push_back(request.body);
      if (queued_.empty()) {
        reply = reply_;
      } else {
        reply = queued_.front();
        queued_.pop_front();
      }
      // The wait gives the mutex up, so other requests and the test's calls go on during the
      // delay; reply is already a copy, which a later Answer leaves alone.
      stopped_.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return stop_; });
    }
    response.status = reply.status;
    response.set_content(reply.body, "text/xml");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing to a server that is not running yet.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

WctpCarrier::~WctpCarrier() {
  {
    // Set under the mutex, so a handler about to wait cannot miss both the flag and the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  server_->stop();
  thread_.join();
}

void WctpCarrier::Answer(CarrierReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  reply_ = std::move(reply);
}

void WctpCarrier::Queue(CarrierReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.push_back(std::move(reply));
}

std::string WctpCarrier::Url(const std::string& scheme, const std::string& host) const {
  return scheme + "://" + host + ":" + std::to_string(port_) + "/wctp";
}

size_t WctpCarrier::connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.size();
}

std::vector<std::string> WctpCarrier::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

}  // namespace gateway::testing

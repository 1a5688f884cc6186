// Test support of WCTP: a carrier of the test's own on the loopback
// address (cpp-httplib), over HTTP or over HTTPS with a certificate the
// test made. It answers every POST with the reply in force (or the next of
// the queued ones), keeps every request and counts the connections.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace gateway::testing {

struct CarrierReply {
  int status = 200;
  std::string body;
  int delayMs = 0;  // before the answer (ended early when the carrier goes)
};

// A wctp-Operation holding a wctp-Confirmation around inner.
std::string WctpConfirmationOf(const std::string& inner);
// The confirmation of an accepted page (successCode 200 "Accepted").
std::string WctpAccepted();

class WctpCarrier {
 public:
  // Plain HTTP without a certificate, else HTTPS with it (PEM files).
  explicit WctpCarrier(const std::string& cert = "", const std::string& key = "");
  ~WctpCarrier();
  WctpCarrier(const WctpCarrier&) = delete;
  WctpCarrier& operator=(const WctpCarrier&) = delete;

  // The reply to every request from now on ...
  void Answer(CarrierReply reply);
  // ... but first these, one request each.
  void Queue(CarrierReply reply);

  // scheme://host:port/wctp
  std::string Url(const std::string& scheme, const std::string& host = "127.0.0.1") const;
  size_t connections();
  std::vector<std::string> requests();

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  CarrierReply reply_;
  std::deque<CarrierReply> queued_;
  std::set<std::string> connections_;
  std::vector<std::string> requests_;
};

}  // namespace gateway::testing

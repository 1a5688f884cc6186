// Test support for the gateway's parts that work on a real host: a server
// installation of its own (temporary directory, kivra.ini, data directory)
// with the gateway's messages registered, and helpers to build databases
// from design sources, add documents and read what the router received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"
#include "host/test_support.h"

namespace gateway {

// One message as the router's mailbox "mail.box" holds it.
struct StoredMail {
  std::string from;
  std::vector<std::string> sendTo;      // "SendTo"
  std::vector<std::string> recipients;  // "Recipients"
  std::string subject;
  std::vector<std::string> bodyLines;   // "Body", split at its line ends
  bool hasBody = false;
};

class GatewayTestHost {
 public:
  GatewayTestHost();
  ~GatewayTestHost();
  GatewayTestHost(const GatewayTestHost&) = delete;
  GatewayTestHost& operator=(const GatewayTestHost&) = delete;

  const std::string& data() const { return install_.data(); }
  std::string DataPath(std::string_view name) const { return install_.DataPath(name); }

  // The server log's lines so far, without their time stamps.
  std::vector<std::string> LogLines() const;

  // Creates the database `name` (in the data directory) with the design of
  // `source` (design source text) and gives it open; 0 on a failure, which
  // the test reports.
  HostHandle CreateDatabase(std::string_view name, std::string_view source);

  // Every message in "mail.box", oldest first.
  std::vector<StoredMail> Mailbox() const;

 private:
  host::TempInstallation install_;
};

// A document of items "Name=Text" or "Name#=Number", saved in db.
DocumentId AddDocument(HostHandle db, const std::vector<std::string>& items);

// A text item of a document ("" when absent).
std::string ItemText(HostHandle db, DocumentId id, std::string_view item);

}  // namespace gateway

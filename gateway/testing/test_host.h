// Test support of the gateway's parts that work on a real host: a server
// installation of its own (temporary directory, kivra.ini, data directory,
// lock directory, and a pseudo-terminal as COM1 in a device directory)
// with the host started and the gateway's messages registered, its log
// read back line by line, and helpers to build databases, add documents
// and read what the router received. Library gateway_test_support.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"
#include "host/test_support.h"
#include "os/test_support.h"

namespace gateway::testing {

// One message as the router's mailbox "mail.box" holds it.
struct MailboxMessage {
  std::string from;
  std::vector<std::string> sendTo;      // "SendTo"
  std::vector<std::string> recipients;  // "Recipients"
  std::string subject;
  std::vector<std::string> bodyLines;  // "Body", split at its line ends
  bool hasBody = false;
};

// DIR/kivra.ini with Directory=DIR/data, ServerName=CN=Hub/O=Org and the
// given extra lines; KIVRA_INI and KIVRA_LOCK_DIR pointing into DIR,
// KIVRA_DEVICE_DIR at DIR/dev with a pseudo-terminal as COM1; the router's
// mailbox; HostInit and the gateway's strings. HostTerm and the
// environment restored on destruction.
class TestHost {
 public:
  explicit TestHost(std::string_view extraIni = "");
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const std::string& dir() const { return install_.dir(); }
  const std::string& data() const { return install_.data(); }
  std::string DataPath(std::string_view name) const { return install_.DataPath(name); }

  // The texts of the log lines written so far (without their time stamps).
  std::vector<std::string> LogLines() const;

  // Creates the database `name` (in the data directory) with the design of
  // `source` (design source text) and gives it open; 0 on a failure, which
  // the test reports.
  HostHandle CreateDatabase(std::string_view name, std::string_view source);

  // Every message in "mail.box", oldest first.
  std::vector<MailboxMessage> Mailbox() const;

 private:
  host::TempInstallation install_;
  os::PseudoTerminal port_;
};

// A document of items "Name=Text" or "Name#=Number", saved in db.
DocumentId AddDocument(HostHandle db, const std::vector<std::string>& items);

// A text item of a document ("" when absent).
std::string ItemText(HostHandle db, DocumentId id, std::string_view item);

// The texts of the lines of a server log (without their time stamps).
std::vector<std::string> LogLinesOf(const std::string& logText);

}  // namespace gateway::testing

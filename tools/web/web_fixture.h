// Test support for the status site's units: a server of its own (host
// TempInstallation) with an address book, a page log and mail files whose
// documents the test writes as the gateway and the router write them, and
// lines appended to kivra.log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/internal/store.h"
#include "host/test_support.h"

namespace web::testing {

// The time key of "YYYY-MM-DD" at hour:minute.
int64_t At(const std::string& day, int hour, int minute = 0);

class WebFixture {
 public:
  WebFixture();
  ~WebFixture();

  const host::TempInstallation& inst() const { return inst_; }
  const std::string& data() const { return inst_.data(); }

  // A document of a database in the data directory (made when missing).
  DocumentId Write(const std::string& database, std::vector<host::Item> items,
                   DocumentId parent = 0);

  // The address book's gateway document for server "Hub" and one service.
  DocumentId AddGateway(std::vector<host::Item> extra = {});
  DocumentId AddService(DocumentId gateway, const std::string& domain, const std::string& mail_file,
                        std::vector<host::Item> extra = {});

  // Page log documents as the gateway writes them into "PageLog.kvd".
  DocumentId Page(int64_t when, const std::string& domain, const std::string& pin,
                  const std::string& origin, const std::string& subject = "Call home",
                  double length = 10);
  DocumentId Trace(int64_t when, const std::string& text);
  DocumentId Summary(int64_t when, const std::string& domain, double successes, double failures,
                     double bytes);

  // A message in a service's mail file as the router leaves it there.
  DocumentId Waiting(const std::string& mail_file, int64_t posted, const std::string& from,
                     const std::string& subject, std::vector<std::string> recipients,
                     std::vector<std::string> states = {});

  // Appends "STAMP  text" lines to kivra.log.
  void Log(int64_t when, const std::string& text);

  // The page log opened read-only.
  std::unique_ptr<host::Store> PageLog();

 private:
  host::TempInstallation inst_;
};

}  // namespace web::testing

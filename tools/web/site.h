// The status page's content: each page is gathered from the databases and
// the server log at the time of the request (the databases opened
// read-only, one short read transaction per query, nothing kept open
// between requests) and rendered as one HTML document with every value
// escaped. Independent of the HTTP server, so that tests and benchmarks
// render pages directly.
//
//   /         overview: gateways, services, waiting pages, tasks, errors
//   /pages    the page list: ?day=YYYY-MM-DD&service=&pin=&sender=
//             &outcome=delivered|refused|failed|waiting&page=N
//   /page     one page: ?doc=ID (page log), ?line=OFFSET (kivra.log),
//             ?service=DOMAIN&msg=ID&r=N (waiting in the mail file)
//   /stats    daily statistics: ?service=&days=N
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/internal/store.h"
#include "tools/web/address_book_reader.h"
#include "tools/web/mail_waiting.h"
#include "tools/web/page_log_reader.h"
#include "tools/web/server_log.h"

namespace web {

using Params = std::multimap<std::string, std::string>;

struct Reply {
  int status = 200;
  std::string body;  // a whole HTML document
};

inline constexpr size_t kRowsPerPage = 50;

class StatusSite {
 public:
  // `server` is the server's name (ServerName, "CN=Hub/O=Org").
  StatusSite(std::string data_dir, std::string server);

  // Each takes the mutex: one request at a time reads and renders.
  Reply Overview();
  Reply Pages(const Params& params);
  Reply Detail(const Params& params);
  Reply Stats(const Params& params);
  Reply NotFound();

 private:
  // What every page reads first: the address book's gateways and the
  // page log of this server's gateway (or of the first one).
  struct Context {
    std::vector<GatewaySettings> gateways;
    std::string names_error;    // why the address book could not be read
    std::unique_ptr<host::Store> page_log;
    std::string page_log_name;  // as the gateway document names it
    std::string page_log_error;
    std::vector<ServiceMailFile> mail_files;
    std::unique_ptr<gateway::ScanJournal> journal;  // the gateway's, read once per request
    std::string journal_error;
  };
  Context Load();
  std::string Path(const std::string& name) const;
  std::string Frame(std::string_view title, std::string_view active, const std::string& body) const;

  std::mutex mutex_;
  std::string data_dir_;
  std::string server_;
  ServerLog log_;
};

// The text of a query parameter ("" when absent).
std::string Param(const Params& params, const std::string& name);

}  // namespace web

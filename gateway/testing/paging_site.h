// End-to-end test support for the gateway's whole job: a server made by
// `kivra setup` with the kit's address book design, modem command file and
// page log template, a sender (Ann Lee) and an administrator (Pat Admin)
// with mail files of their own, a paging service whose mail the router
// delivers into "sky.box", `pagesim` as modem and paging company on COM1,
// and the built vorpex run against all of it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway/testing/e2e_support.h"
#include "os/test_support.h"

namespace gateway::testing {

// A page the paging company accepted.
struct CompanyPage {
  std::string pin;
  std::string text;
  int call = 0;
};

// The PINs of pages, and the calls they came in, in the order of pages.
std::vector<std::string> Pins(const std::vector<CompanyPage>& pages);
std::vector<int> Calls(const std::vector<CompanyPage>& pages);

// A message of a mail file as `kivra mail list --json` shows it.
struct StoredMail {
  std::string from;
  std::string subject;
  std::string body;
};

// The value of "key" in a flat JSON object line: a string (unescaped) or a
// number as written; empty when absent. The first occurrence counts.
std::string JsonValue(const std::string& line, const std::string& key);

class PagingSite {
 public:
  PagingSite();
  ~PagingSite();
  PagingSite(const PagingSite&) = delete;
  PagingSite& operator=(const PagingSite&) = delete;

  std::string data() const { return dir_ / "srv/data"; }
  std::string Kivra(const std::vector<std::string>& args);

  // Starts pagesim as modem and paging company with these extra options.
  void StartCompany(const std::vector<std::string>& options = {});
  // Stops it (SIGTERM) and waits for its end.
  void StopCompany();
  // Starts another pagesim as a paging company that takes TAP over TCP
  // (with options such as --tls-cert and --tls-key: TLS) on a free port of
  // the loopback address, recording its pages in its own file (NetPages).
  // Gives "127.0.0.1:PORT". Stopped with the site.
  std::string StartNetCompany(const std::vector<std::string>& options = {},
                              const std::string& pagesFile = "pages-net.jsonl");
  std::vector<CompanyPage> NetPages(const std::string& pagesFile = "pages-net.jsonl") const;
  // The site's scratch directory (its lock directory is dir()/lock).
  std::string dir() const { return dir_.path(); }

  // A CA of the test's own (make_test_ca.sh) in ca/, which kivra.ini's
  // PagerCAFile names; gives the directory (ca.pem, server.pem/.key for
  // localhost, other.pem/.key for another name).
  std::string MakeCa();
  // Starts pagesim as a WCTP carrier over HTTPS with the certificate
  // ca/NAME.pem (MakeCa first) and these extra options; gives its URL,
  // https://localhost:PORT/wctp.
  std::string StartCarrier(const std::vector<std::string>& options = {},
                           const std::string& certificate = "server");
  void StopCarrier();

  // This server's gateway document (polling every second) and its one
  // service "sky.pager" (9600 8N1, mail file "sky.box"), with extra items
  // (NAME=TEXT, NAME#=NUMBER) for the service. Gives the gateway's id.
  std::string AddGateway(const std::vector<std::string>& serviceItems = {},
                         const std::vector<std::string>& gatewayItems = {});
  // The same gateway document alone, without a service.
  std::string AddGatewayDocument(const std::vector<std::string>& gatewayItems = {});
  // A WCTP service "wctp.pager" (mail file "wctp.box", routed there) below
  // the gateway document, with the carrier's URL and extra items.
  void AddWctpService(const std::string& url, const std::vector<std::string>& items = {});
  // Another TAP service below the gateway document (AddGateway first): its
  // domain document and service document, mail file "<first label of
  // domain>.box", 9600 8N1, with these items (PagerPhone among them).
  void AddService(const std::string& domain, const std::vector<std::string>& items);
  // A pager holder's own settings for a PIN.
  void AddPin(const std::string& pin, const std::vector<std::string>& items);

  // Ann Lee sends a mail to the addresses and the router delivers it.
  void Send(const std::string& to, const std::string& subject, const std::string& body = "",
            bool receipt = false);
  // Routes what waits in the router's mailbox (reports, notices).
  void Route();

  // Runs vorpex until it has logged `outcomes` more lines of pages sent or
  // not sent, then stops it as the server does. False when that took more
  // than `seconds` or it did not stop cleanly.
  bool RunGateway(size_t outcomes, double seconds = 90);
  // Seconds from the start of the last RunGateway to its last outcome.
  double lastRun() const { return lastRun_; }
  std::unique_ptr<GatewayProcess> StartGateway();
  void TurnOff();

  // The gateway's log lines since its first start (without time stamps).
  std::vector<std::string> GatewayLines() const;
  size_t CountLines(const std::string& line) const;
  size_t Outcomes() const;

  std::vector<CompanyPage> Pages() const;
  // The carrier's pages, each a JSON line (pin, text, time, call, senderID,
  // messageID).
  std::vector<std::string> CarrierPages() const;
  std::vector<StoredMail> Mail(const std::string& mailFile);

  const std::string& gateway() const { return gateway_; }

 private:
  std::vector<CompanyPage> PagesIn(const std::string& file) const;

  os::TempDir dir_{"vorpex-test"};
  pid_t company_ = -1;
  pid_t carrier_ = -1;
  std::vector<pid_t> netCompanies_;
  std::string gateway_;
  size_t logStart_ = std::string::npos;
  double lastRun_ = 0;
};

}  // namespace gateway::testing

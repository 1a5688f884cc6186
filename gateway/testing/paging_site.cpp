/*
 * Builds a complete paging scene around a scratch server: people and mail domains, gateway and
 * service documents, and simulated paging companies and carriers run as pagesim child processes. A
 * test starts a company, adds the gateway document before the services that hang under it, sends
 * mail and runs the gateway until enough pages have an outcome. Results are then read back from
 * three places: the server log, the page files that pagesim is given, and the mail files listed
 * through kivra. The environment variables of the scratch server tie the programs together, and
 * the destructor ends the simulators before it removes them.
 */
#include "gateway/testing/paging_site.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "gateway/testing/test_host.h"

namespace gateway::testing {

std::vector<std::string> Pins(const std::vector<CompanyPage>& pages) {
  std::vector<std::string> pins;
  for (const CompanyPage& p : pages) pins.push_back(p.pin);
  return pins;
}

// Keeps the order of the pages, so two pages delivered in one call followed by one in the next
// give 1, 1, 2.
std::vector<int> Calls(const std::vector<CompanyPage>& pages) {
  std::vector<int> calls;
  for (const CompanyPage& p : pages) calls.push_back(p.call);
  return calls;
}

namespace {

std::string BinDir() {
  const char* dir = std::getenv("KIVRA_BIN_DIR");
  return dir != nullptr ? dir : KIVRA_BIN_DIR;
}

// Empty lines are dropped, so callers that parse them see just lines with content.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Starts pagesim and waits for its "ready WHERE" line; gives its pid and
// WHERE.
pid_t StartPagesim(std::vector<std::string> argv, std::string* where = nullptr) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    // argv is taken by value, which gives execv the writable strings it asks for.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  // Read byte by byte up to the first line break, so the call returns as soon as the simulator has
  // announced itself. It also ends when the child exits without a word, and what was said so far
  // goes into the exception.
  std::string said;
  char c;
  while (said.find('\n') == std::string::npos && read(out[0], &c, 1) == 1) said += c;
  // Nobody reads the simulator's standard output after this, so anything it printed later would
  // meet a broken pipe.
  close(out[0]);
  if (said.rfind("ready ", 0) != 0) throw std::runtime_error("pagesim did not start: " + said);
  // Seven characters go: the six of "ready " and the line break. "ready host:4000" with its break
  // is 16 long, which leaves the 9 of "host:4000".
  if (where != nullptr) *where = said.substr(6, said.size() - 7);
  return pid;
}

}  // namespace

// A small scan rather than a JSON parser: it takes the first place where the quoted key is
// directly followed by a colon, with no space between. A missing key gives an empty string, the
// same as an empty value.
std::string JsonValue(const std::string& line, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  size_t at = line.find(quoted);
  if (at == std::string::npos) return {};
  at += quoted.size();
  std::string out;
  // Numbers and words such as true come back as their text, up to the next comma or closing brace:
  // "call":3 gives "3".
  if (at < line.size() && line[at] != '"') {
    while (at < line.size() && line[at] != ',' && line[at] != '}') out += line[at++];
    return out;
  }
  for (++at; at < line.size() && line[at] != '"'; ++at) {
    // A backslash that is the last character of the line has nothing to escape and is kept as it
    // is.
    if (line[at] != '\\' || at + 1 >= line.size()) {
      out += line[at];
      continue;
    }
    char c = line[++at];
    switch (c) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u':
        // The four hex digits become one char: 0041 is 65, the letter A. Adding 4 leaves the
        // position on the last digit, and the loop's own step moves past it.
        out += static_cast<char>(std::stoi(line.substr(at + 1, 4), nullptr, 16));
        at += 4;
        break;
      // Covers the escaped quote, backslash and slash, which stand for themselves.
      default: out += c;
    }
  }
  return out;
}

// Makes the documents the other methods count on: Ann Lee sends the mail, Pat Admin is named as
// administrator in the gateway document, and sky.pager leads to the same sky.box that AddGateway
// gives its service.
PagingSite::PagingSite() {
  SetUpScratchServer(dir_.path(), "CN=Hub/O=Org");
  std::filesystem::create_directories(dir_ / "dev");
  Kivra({"doc", "create", "NAMES", "--form", "Person", "FullName=Ann Lee", "MailFile=ann.box"});
  Kivra({"doc", "create", "NAMES", "--form", "Person", "FullName=Pat Admin",
         "MailFile=admin.box"});
  Kivra({"doc", "create", "NAMES", "--form", "Domain", "DomainName=sky.pager",
         "MailFile=sky.box"});
}

PagingSite::~PagingSite() {
  StopCompany();
  StopCarrier();
  // Each simulator is waited for after its signal, so none outlives the site or stays behind as a
  // zombie.
  for (pid_t pid : netCompanies_) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  ForgetScratchServer();
}

std::string PagingSite::Kivra(const std::vector<std::string>& args) { return RunKivra(args); }

void PagingSite::StartCompany(const std::vector<std::string>& options) {
  // A company still running would hold COM1, so it is ended before its successor starts.
  StopCompany();
  std::vector<std::string> argv = {BinDir() + "/pagesim", "--device-dir", dir_ / "dev",
                                   "--port", "COM1", "--connect-delay", "100", "--company",
                                   "--pages", dir_ / "pages.jsonl"};
  argv.insert(argv.end(), options.begin(), options.end());
  company_ = StartPagesim(argv);
}

// Port 0 lets the system pick a free one, and the returned text says which. Several of these can
// run side by side; separate pagesFile names keep their pages apart.
std::string PagingSite::StartNetCompany(const std::vector<std::string>& options,
                                        const std::string& pagesFile) {
  std::vector<std::string> argv = {BinDir() + "/pagesim", "--listen", "127.0.0.1:0",
                                   "--company", "--pages", dir_ / pagesFile};
  argv.insert(argv.end(), options.begin(), options.end());
  std::string where;
  netCompanies_.push_back(StartPagesim(argv, &where));
  return where;
}

// Has to run before StartCarrier, which takes its certificate and key from this directory. It also
// enters the authority's file in the server's settings, so that a gateway started later can find
// it.
std::string PagingSite::MakeCa() {
  const std::string ca = dir_ / "ca";
  std::filesystem::create_directories(ca);
  if (RunTool({"/bin/bash", KIVRA_SOURCE_DIR "/tools/pagesim/make_test_ca.sh", ca}).exitStatus !=
      0) {
    throw std::runtime_error("make_test_ca.sh failed");
  }
  Kivra({"ini", "set", "PagerCAFile", ca + "/ca.pem"});
  return ca;
}

std::string PagingSite::StartCarrier(const std::vector<std::string>& options,
                                     const std::string& certificate) {
  StopCarrier();
  const std::string ca = dir_ / "ca";
  std::vector<std::string> argv = {BinDir() + "/pagesim", "--wctp", "127.0.0.1:0",
                                   "--tls-cert", ca + "/" + certificate + ".pem",
                                   "--tls-key", ca + "/" + certificate + ".key",
                                   "--pages", dir_ / "carrier.jsonl"};
  argv.insert(argv.end(), options.begin(), options.end());
  std::string where;
  carrier_ = StartPagesim(argv, &where);
  // Just the port is taken from the announced text, the part after the last colon; the host is
  // written as localhost.
  return "https://localhost:" + where.substr(where.rfind(':') + 1) + "/wctp";
}

void PagingSite::StopCarrier() {
  // Guards more than a second call: kill with -1 would signal every process the user may signal.
  // StopCompany keeps the same rule.
  if (carrier_ <= 0) return;
  kill(carrier_, SIGTERM);
  waitpid(carrier_, nullptr, 0);
  carrier_ = -1;
}

void PagingSite::StopCompany() {
  if (company_ <= 0) return;
  kill(company_, SIGTERM);
  waitpid(company_, nullptr, 0);
  company_ = -1;
}

std::string PagingSite::AddGatewayDocument(const std::vector<std::string>& gatewayItems) {
  std::vector<std::string> gw = {"doc", "create", "NAMES", "--form", "Pager Gateway Settings",
                                 "PagerServer=Hub", "PagerAdmin=Pat Admin", "PagerPoll#=1"};
  gw.insert(gw.end(), gatewayItems.begin(), gatewayItems.end());
  // Remembered as the parent for the services added later and as the document TurnOff changes, so
  // this comes before either.
  gateway_ = Kivra(gw);
  return gateway_;
}

// For this protocol the url goes into the item that holds a phone number for a dialled service.
// The Domain document names the same mail file as the service, so mail routed to wctp.pager lands
// where that service is set to look.
void PagingSite::AddWctpService(const std::string& url, const std::vector<std::string>& items) {
  std::vector<std::string> svc = {"doc", "create", "NAMES", "--form", "Pager Svc Settings",
                                  "--parent", gateway_, "PagerDomain=wctp.pager",
                                  "PagerMailFile=wctp.box", "PagerProtocol=WCTP",
                                  "PagerPhone=" + url};
  svc.insert(svc.end(), items.begin(), items.end());
  Kivra(svc);
  Kivra({"doc", "create", "NAMES", "--form", "Domain", "DomainName=wctp.pager",
         "MailFile=wctp.box"});
}

// No Domain document is made here, because the constructor already made the one for sky.pager.
std::string PagingSite::AddGateway(const std::vector<std::string>& serviceItems,
                                   const std::vector<std::string>& gatewayItems) {
  AddGatewayDocument(gatewayItems);
  std::vector<std::string> svc = {"doc", "create", "NAMES", "--form", "Pager Svc Settings",
                                  "--parent", gateway_, "PagerDomain=sky.pager",
                                  "PagerMailFile=sky.box", "PagerPhone=5551234",
                                  "PagerBaudVal#=9600", "PagerBitsVal#=8", "PagerParity=NONE"};
  svc.insert(svc.end(), serviceItems.begin(), serviceItems.end());
  Kivra(svc);
  return gateway_;
}

void PagingSite::AddService(const std::string& domain, const std::vector<std::string>& items) {
  // metro.pager gets metro.box, used in both documents below. No phone number is preset, unlike in
  // AddGateway, so one comes from items if the test needs it.
  const std::string box = domain.substr(0, domain.find('.')) + ".box";
  Kivra({"doc", "create", "NAMES", "--form", "Domain", "DomainName=" + domain, "MailFile=" + box});
  std::vector<std::string> svc = {"doc", "create", "NAMES", "--form", "Pager Svc Settings",
                                  "--parent", gateway_, "PagerDomain=" + domain,
                                  "PagerMailFile=" + box, "PagerBaudVal#=9600", "PagerBitsVal#=8",
                                  "PagerParity=NONE"};
  svc.insert(svc.end(), items.begin(), items.end());
  Kivra(svc);
}

void PagingSite::AddPin(const std::string& pin, const std::vector<std::string>& items) {
  std::vector<std::string> args = {"doc", "create", "NAMES", "--form", "Pager PIN Settings",
                                   "PagerPIN=" + pin};
  args.insert(args.end(), items.begin(), items.end());
  Kivra(args);
}

void PagingSite::Send(const std::string& to, const std::string& subject,
                      const std::string& body, bool receipt) {
  std::vector<std::string> args = {"mail", "send", "--from", "Ann Lee", "--to", to,
                                   "--subject", subject, "--body", body, "--route"};
  if (receipt) args.push_back("--receipt");
  Kivra(args);
}

void PagingSite::Route() { Kivra({"route"}); }

std::unique_ptr<GatewayProcess> PagingSite::StartGateway() {
  // Later starts keep the first position, so counts cover the gateway runs of this site together.
  if (logStart_ == std::string::npos) logStart_ = os::ReadFile(data() + "/kivra.log").size();
  return std::make_unique<GatewayProcess>(data(), dir_ / "vorpex.out");
}

void PagingSite::TurnOff() { Kivra({"doc", "set", "NAMES", gateway_, "PagerOnOff=Yes"}); }

bool PagingSite::RunGateway(size_t outcomes, double seconds) {
  // Outcomes of earlier runs are still in the log, so the target is relative: with 2 there and 3
  // asked for, the loop waits for 5.
  const size_t before = Outcomes();
  auto gateway = StartGateway();
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const auto start = std::chrono::steady_clock::now();
  while (Outcomes() < before + outcomes && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Measured before Stop, so the time of the shutdown is not part of it.
  lastRun_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = gateway->Stop();
  // Counted again after the stop, so an outcome logged during the shutdown still helps to reach
  // the target. The gateway must also have ended with 0.
  return status == 0 && Outcomes() >= before + outcomes;
}

std::vector<std::string> PagingSite::GatewayLines() const {
  std::string log = os::ReadFile(data() + "/kivra.log");
  return LogLinesOf(log.substr(std::min(log.size(), logStart_)));
}

size_t PagingSite::CountLines(const std::string& wanted) const {
  size_t n = 0;
  for (const std::string& line : GatewayLines()) n += line == wanted ? 1 : 0;
  return n;
}

size_t PagingSite::Outcomes() const {
  size_t n = 0;
  for (const std::string& line : GatewayLines()) {
    // rfind from position 0 tests whether the line begins with the text. A page that failed counts
    // as much as one sent, since both settle it.
    n += line.rfind("VORPEX: Page successfully sent by user ", 0) == 0 ||
         line.rfind("VORPEX: Unable to send page by user ", 0) == 0;
  }
  return n;
}

std::vector<CompanyPage> PagingSite::PagesIn(const std::string& file) const {
  std::vector<CompanyPage> pages;
  for (const std::string& line : Lines(os::ReadFile(file))) {
    // A line without a call number makes stoi throw, so a malformed page file fails the test
    // loudly.
    pages.push_back(
        CompanyPage{JsonValue(line, "pin"), JsonValue(line, "text"), std::stoi(JsonValue(line, "call"))});
  }
  return pages;
}

std::vector<CompanyPage> PagingSite::Pages() const { return PagesIn(dir_ / "pages.jsonl"); }

std::vector<CompanyPage> PagingSite::NetPages(const std::string& pagesFile) const {
  return PagesIn(dir_ / pagesFile);
}

std::vector<std::string> PagingSite::CarrierPages() const {
  return Lines(os::ReadFile(dir_ / "carrier.jsonl"));
}

std::vector<StoredMail> PagingSite::Mail(const std::string& mailFile) {
  std::vector<StoredMail> mail;
  // A mail file that does not exist yet counts as an empty one, and kivra is not run for it.
  if (!std::filesystem::exists(data() + "/" + mailFile)) return mail;
  for (const std::string& line : Lines(Kivra({"mail", "list", mailFile, "--json"}))) {
    mail.push_back(StoredMail{JsonValue(line, "from"), JsonValue(line, "subject"),
                              JsonValue(line, "body")});
  }
  return mail;
}

}  // namespace gateway::testing

// kivra web end to end: a server whose gateway (the built vorpex, pagesim
// as the paging company) delivered pages (one text in numbered parts), had
// one refused and has one waiting for a retry, looked at through headless
// Chromium; the token; and a crawl of every link that must leave every
// file of the data directory as it was.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "tools/pagesim/pagesim_process.h"
#include "os/test_support.h"
#include "tools/testing/program_runner.h"
#include "tools/web/web_e2e_support.h"

namespace web {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::Chromium;
using testing::Dom;

constexpr char kToken[] = "kivra-web-test-token-0123456789";

std::string Bin() { return KIVRA_BIN_DIR; }

size_t CountIn(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A server made by `kivra setup` in a scratch directory of its own.
class ScratchServer : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_ = scratch_.path() + "/srv";
    ini_ = srv_ + "/kivra.ini";
    data_ = srv_ + "/data";
    fs::create_directories(scratch_.path() + "/lock");
    fs::create_directories(scratch_.path() + "/dev");
    setenv("KIVRA_LOCK_DIR", (scratch_.path() + "/lock").c_str(), 1);
    setenv("KIVRA_DEVICE_DIR", (scratch_.path() + "/dev").c_str(), 1);
    setenv("KIVRA_INI", ini_.c_str(), 1);
    Kivra({"setup", srv_, "--server", "CN=Hub/O=Org"});
  }
  void TearDown() override {
    web_.reset();
    unsetenv("KIVRA_INI");
    unsetenv("KIVRA_LOCK_DIR");
    unsetenv("KIVRA_DEVICE_DIR");
  }

  std::string Kivra(const std::vector<std::string>& args) {
    testing_support::ProgramResult r =
        testing_support::RunProgram(Bin(), "kivra", args, ini_, scratch_.path());
    EXPECT_EQ(r.status, 0) << "kivra " << args[0] << ": " << r.err;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }

  // Starts kivra web with the options; gives its base URL ("" when it did
  // not say where it serves within ten seconds).
  std::string StartWeb(const std::vector<std::string>& options) {
    const std::string out = scratch_.path() + "/web" + std::to_string(++webs_) + ".out";
    std::vector<std::string> argv = {Bin() + "/kivra", "web"};
    argv.insert(argv.end(), options.begin(), options.end());
    web_ = std::make_unique<Child>(argv, out);
    const std::string said = "kivra web: serving ";
    for (int i = 0; i < 500; ++i) {
      std::string text = os::ReadFile(out);
      size_t at = text.find(said);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        return text.substr(at + said.size(), text.find('\n', at) - at - said.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
  }
  static int PortOf(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
  }

  pagesim_test::ScratchDir scratch_;
  std::string srv_, ini_, data_;
  std::unique_ptr<Child> web_;
  int webs_ = 0;
};

// The scratch server with the kit's address book design, one gateway with
// its modem trace on and failed pages tried again for 30 minutes, and one
// service that sends a long text in up to three parts. Its gateway paged
// four mails (one refused by the company, one long), then lost the modem,
// failed to page a fifth mail, which waits for its next attempt, and
// stopped.
class PagedServer : public ScratchServer {
 protected:
  void SetUp() override {
    ScratchServer::SetUp();
    Page();
  }

  void Page() {
    Kivra({"design", "refresh", "NAMES", KIVRA_KIT_DIR "/PageForm.KVT"});
    for (const char* file : {"Generic.TAP", "PageLog.KVT"}) {
      fs::copy_file(std::string(KIVRA_KIT_DIR "/") + file, data_ + "/" + file);
    }
    Kivra({"doc", "create", "NAMES", "--form", "Person", "FullName=Ann Lee", "MailFile=ann.box"});
    Kivra({"doc", "create", "NAMES", "--form", "Domain", "DomainName=sky.pager", "MailFile=sky.box"});
    std::string gateway = Kivra({"doc", "create", "NAMES", "--form", "Pager Gateway Settings",
                                 "PagerServer=Hub", "PagerPoll#=1", "PagerMDMDebug=YES",
                                 "PagerRetryMinutes#=30"});
    Kivra({"doc", "create", "NAMES", "--form", "Pager Svc Settings", "--parent", gateway,
           "PagerDomain=sky.pager", "PagerMailFile=sky.box", "PagerPhone=5551234",
           "PagerBaudVal#=9600", "PagerBitsVal#=8", "PagerParity=NONE", "PagerTAPPassword=PW4711",
           "PagerMessageLength#=80", "PagerMaxParts#=3"});
    pagesim_test::PagesimProcess company(
        {"--device-dir", scratch_.path() + "/dev", "--port", "COM1", "--connect-delay", "100",
         "--company", "--pages", scratch_.path() + "/pages.jsonl", "--reject-pin", "5550666",
         "--password", "PW4711"});
    ASSERT_TRUE(company.ready()) << company.err();
    Send("Ann Lee", "5550001@sky.pager", "Call home");
    Send("Ann Lee", "5550666@sky.pager", "Lost pager");
    Send("<script>alert(1)</script>", "5550002@sky.pager", "Ward 4");
    std::string body;
    for (int i = 0; i < 15; ++i) body += "word" + std::to_string(10 + i) + " of it ";
    Send("Cy Park", "5550003@sky.pager", "Long alarm", body);
    Child vorpex({Bin() + "/vorpex"}, scratch_.path() + "/vorpex.out", data_);
    ASSERT_TRUE(WaitFor([this] { return Outcomes() == 4; })) << os::ReadFile(data_ + "/kivra.log");
    company.Stop();
    Send("Ann Lee", "5550009@sky.pager", "Still waiting");
    ASSERT_TRUE(WaitFor([this] {
      return CountIn(os::ReadFile(data_ + "/kivra.log"),
                     "VORPEX: Page to 5550009 of sky.pager not sent (attempt ") > 0;
    })) << os::ReadFile(data_ + "/kivra.log");
    ASSERT_EQ(vorpex.Stop(SIGTERM), 0);
  }

  void Send(const std::string& from, const std::string& to, const std::string& subject,
            const std::string& body = "") {
    Kivra({"mail", "send", "--from", from, "--to", to, "--subject", subject, "--body", body,
           "--route"});
  }
  size_t Outcomes() const {
    std::string log = os::ReadFile(data_ + "/kivra.log");
    return CountIn(log, "VORPEX: Page successfully sent by user ") +
           CountIn(log, "VORPEX: Unable to send page by user ");
  }
  template <typename F>
  static bool WaitFor(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
};

// The same server, for Chromium to look at; skipped before any paging
// where Chromium is not installed.
class ChromiumOnPagedServer : public PagedServer {
 protected:
  void SetUp() override {
    if (Chromium::Program().empty()) {
      GTEST_SKIP() << "headless Chromium is not installed (Debian's chromium, which ./run setup "
                      "installs): the pages are not looked at in a browser";
    }
    PagedServer::SetUp();
  }
};

std::string ShotsDir() {
  fs::create_directories(KIVRA_WEB_SHOTS_DIR);
  return KIVRA_WEB_SHOTS_DIR;
}

TEST_F(ChromiumOnPagedServer, ChromiumShowsTheOverviewAFilteredListAndAPage) {
  const std::string url = StartWeb({"--listen", "127.0.0.1:0"});
  ASSERT_NE(url, "");
  Chromium chromium(scratch_.path());

  Dom overview(chromium.DumpDom(url));
  ASSERT_TRUE(overview.ok());
  std::vector<std::string> service =
      overview.Texts("//table[@id='services']/tbody/tr[@data-service='sky.pager']/td");
  ASSERT_EQ(service.size(), 8u);
  EXPECT_EQ(service[1], "Hub");
  EXPECT_EQ(service[3], "dials 5551234 on COM1 at 9600 8N1");
  EXPECT_EQ(service[5], "1") << "waiting";
  EXPECT_NE(service[6].find(" to 5550003"), std::string::npos) << service[6];
  EXPECT_EQ(service[7], "\u2014") << "a TAP page refused at once does not name its service";
  std::vector<std::string> waiting = overview.Texts("//table[@id='waiting']/tbody/tr/td");
  ASSERT_EQ(waiting.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(waiting.begin() + 1, waiting.end() - 1),
            (std::vector<std::string>{"sky.pager", "5550009", "Ann Lee", "Still waiting"}));
  EXPECT_TRUE(std::regex_match(waiting[5], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << "the next attempt: " << waiting[5];
  std::vector<std::string> last_error = overview.Texts(
      "//table[@class='gateway']//tr[th='Last error']/td");
  ASSERT_EQ(last_error.size(), 1u);
  EXPECT_NE(last_error[0].find("VORPEX: Page to 5550009 of sky.pager not sent (attempt "),
            std::string::npos)
      << last_error[0];
  EXPECT_NE(last_error[0].find(": Error opening port."), std::string::npos) << last_error[0];
  EXPECT_TRUE(chromium.Screenshot(url, ShotsDir() + "/overview.png"));

  const std::string refused_url = url + "pages?outcome=refused";
  Dom refused(chromium.DumpDom(refused_url));
  std::vector<std::string> rows = refused.Texts("//table[@id='pages']/tbody/tr/td");
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[3], "Ann Lee");
  EXPECT_EQ(rows[6], "refused Message rejected by paging company.");

  Dom by_ann(chromium.DumpDom(url + "pages?sender=Ann+Lee"));
  std::vector<std::string> outcomes = by_ann.Texts("//table[@id='pages']/tbody/tr/@data-outcome");
  EXPECT_EQ(std::multiset<std::string>(outcomes.begin(), outcomes.end()),
            (std::multiset<std::string>{"delivered", "refused", "waiting"}));
  EXPECT_TRUE(chromium.Screenshot(url + "pages?sender=Ann+Lee", ShotsDir() + "/pages.png"));
  Dom retry(chromium.DumpDom(url + "pages?outcome=waiting"));
  std::vector<std::string> retry_cells = retry.Texts("//table[@id='pages']/tbody/tr/td");
  ASSERT_EQ(retry_cells.size(), 7u);
  EXPECT_EQ(retry_cells[2], "5550009");
  EXPECT_NE(retry_cells[6].find("waiting attempt "), std::string::npos) << retry_cells[6];
  EXPECT_NE(retry_cells[6].find(" failed (Error opening port.), next attempt "), std::string::npos)
      << retry_cells[6];

  // The long text went as three numbered parts, one page log document each.
  Dom parts(chromium.DumpDom(url + "pages?pin=5550003"));
  std::vector<std::string> lengths = parts.Texts("//table[@id='pages']/tbody/tr/td[6]");
  ASSERT_EQ(lengths.size(), 3u);
  std::set<std::string> numbers;
  for (const std::string& l : lengths) numbers.insert(l.substr(l.find(", ") + 2));
  EXPECT_EQ(numbers, (std::set<std::string>{"part 1", "part 2", "part 3"}));

  // The sender that holds a script element: text in the cell, no script.
  Dom script(chromium.DumpDom(url + "pages?sender=script"));
  EXPECT_EQ(script.Texts("//table[@id='pages']/tbody/tr/td[4]"),
            (std::vector<std::string>{"<script>alert(1)</script>"}));
  EXPECT_EQ(script.Count("//script"), 0u);

  Dom one(chromium.DumpDom(url + "pages?pin=5550001"));
  std::vector<std::string> links = one.Texts("//table[@id='pages']/tbody/tr/td[1]/a/@href");
  ASSERT_EQ(links.size(), 1u);
  const std::string detail_url = url + links[0].substr(1);
  Dom detail(chromium.DumpDom(detail_url));
  std::vector<std::string> fields = detail.Texts("//dl[@id='page']/dd");
  ASSERT_GE(fields.size(), 8u);
  EXPECT_EQ(fields[0], "delivered");
  EXPECT_EQ(fields[3], "sky.pager");
  EXPECT_EQ(fields[4], "5550001");
  EXPECT_EQ(fields[5], "Ann Lee");
  EXPECT_EQ(fields[6], "Call home");
  std::vector<std::string> trace = detail.Texts("//pre[@id='trace']");
  ASSERT_EQ(trace.size(), 1u) << "the call was traced";
  EXPECT_NE(trace[0].find("<ESC>PG1******"), std::string::npos) << trace[0];
  EXPECT_EQ(trace[0].find("PW4711"), std::string::npos);
  EXPECT_NE(trace[0].find("5550001"), std::string::npos);
  EXPECT_TRUE(chromium.Screenshot(detail_url, ShotsDir() + "/detail.png"));
}

// Size, time and content of every file below a directory.
std::map<std::string, std::tuple<uintmax_t, int64_t, std::string>> Snapshot(const std::string& dir) {
  std::map<std::string, std::tuple<uintmax_t, int64_t, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    struct stat st {};
    stat(entry.path().c_str(), &st);
    int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    files[entry.path()] = {entry.file_size(), mtime, os::ReadFile(entry.path())};
  }
  return files;
}

TEST_F(PagedServer, NothingThePagesCanBeAskedForWritesToTheServer) {
  const std::string url = StartWeb({"--listen", "127.0.0.1:0"});
  ASSERT_NE(url, "");
  const auto before = Snapshot(data_);
  ASSERT_GT(before.size(), 5u);
  httplib::Client client("127.0.0.1", PortOf(url));
  std::deque<std::string> queue = {"/", "/stats?days=365", "/pages?outcome=waiting",
                                   "/pages?day=2000-01-01", "/page?doc=1", "/page?line=0",
                                   "/no/such/page"};
  std::set<std::string> seen(queue.begin(), queue.end());
  const std::regex href("href=\"(/[^\"]*)\"");
  size_t fetched = 0, pages = 0;
  while (!queue.empty() && fetched < 300) {
    std::string path = queue.front();
    queue.pop_front();
    auto res = client.Get(path);
    ASSERT_TRUE(res) << path;
    ++fetched;
    EXPECT_TRUE(res->status == 200 || res->status == 404) << path << " " << res->status;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"),
              std::string::npos);
    if (path.rfind("/page?", 0) == 0 && res->status == 200) ++pages;
    for (std::sregex_iterator it(res->body.begin(), res->body.end(), href), end; it != end; ++it) {
      std::string link = std::regex_replace((*it)[1].str(), std::regex("&amp;"), "&");
      if (seen.insert(link).second) queue.push_back(link);
    }
  }
  EXPECT_GE(pages, 4u) << "the crawl opened the pages' details";
  EXPECT_EQ(client.Post("/pages", "x=1", "application/x-www-form-urlencoded")->status, 404);
  EXPECT_EQ(client.Post("/login", "token=x", "application/x-www-form-urlencoded")->status, 303);
  // A name that is not a loopback host (one rebound to 127.0.0.1) is refused.
  EXPECT_EQ(client.Get("/", {{"Host", "status.evil.example"}})->status, 403);

  const auto after = Snapshot(data_);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [path, was] : before) {
    SCOPED_TRACE(path);
    ASSERT_EQ(after.count(path), 1u);
    EXPECT_EQ(std::get<0>(after.at(path)), std::get<0>(was));
    EXPECT_EQ(std::get<1>(after.at(path)), std::get<1>(was)) << "the file's time changed";
    EXPECT_TRUE(std::get<2>(after.at(path)) == std::get<2>(was)) << "the file's content changed";
  }
  EXPECT_EQ(web_->Stop(SIGTERM), 0);
}

TEST_F(ScratchServer, ATokenIsAskedForAndOtherAddressesNeedOne) {
  testing_support::ProgramResult open = testing_support::RunProgram(
      Bin(), "kivra", {"web", "--listen", "0.0.0.0:0"}, ini_, scratch_.path());
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.err, "kivra: refusing to listen on 0.0.0.0, which is not a loopback address, "
                      "without --token-file\n");

  const std::string token_file = scratch_.path() + "/token";
  testing_support::ProgramResult shared;
  {
    std::ofstream(token_file) << kToken << "\n";
    chmod(token_file.c_str(), 0644);
    shared = testing_support::RunProgram(Bin(), "kivra",
                                         {"web", "--listen", "127.0.0.1:0", "--token-file", token_file},
                                         ini_, scratch_.path());
  }
  EXPECT_EQ(shared.status, 1);
  EXPECT_NE(shared.err.find("may be read or written by others"), std::string::npos) << shared.err;
  chmod(token_file.c_str(), 0600);

  const std::string url = StartWeb({"--listen", "127.0.0.1:0", "--token-file", token_file});
  ASSERT_NE(url, "");
  httplib::Client client("127.0.0.1", PortOf(url));
  auto bare = client.Get("/");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 401);
  EXPECT_EQ(bare->get_header_value("WWW-Authenticate"), "Bearer realm=\"kivra web\"");
  EXPECT_NE(bare->body.find("<form method=\"post\" action=\"/login\""), std::string::npos);
  EXPECT_EQ(bare->body.find("sky.pager"), std::string::npos);
  EXPECT_EQ(client.Get("/pages")->status, 401);
  EXPECT_EQ(client.Get("/", {{"Authorization", "Bearer wrong-token-0123456789"}})->status, 401);
  EXPECT_EQ(client.Get("/", {{"Authorization", std::string("Bearer ") + kToken}})->status, 200);
  EXPECT_EQ(client.Get("/style.css")->status, 200) << "the login form's style";

  auto wrong = client.Post("/login", "token=guess-0123456789abcdef", "application/x-www-form-urlencoded");
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
  auto login = client.Post("/login", std::string("token=") + kToken, "application/x-www-form-urlencoded");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  std::string cookie = login->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_EQ(client.Get("/", {{"Cookie", cookie.substr(0, cookie.find(';'))}})->status, 200);
  EXPECT_EQ(web_->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace web

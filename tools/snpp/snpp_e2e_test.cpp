// End to end: Debian's Net::SNPP sends pages to the built snpp; the router
// and the gateway (vorpex) deliver them to pagesim as the paging company.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "gateway/testing/paging_site.h"
#include "os/process.h"
#include "tools/snpp/snpp_test_support.h"

namespace snpp {
namespace {

using gateway::testing::CompanyPage;
using gateway::testing::PagingSite;
using gateway::testing::StoredMail;
using testing::NetSnpp;
using testing::SnppProcess;

// The site's SNPP settings: a port of the system's choice, bare PINs for
// sky.pager, and a user "ops" (the short name of a person with a mail file).
void SetUpSnpp(PagingSite& site) {
  site.Kivra({"ini", "set", "SNPPListen", "127.0.0.1:0"});
  site.Kivra({"ini", "set", "SNPPDomain", "sky.pager"});
  site.Kivra({"doc", "create", "NAMES", "--form", "Person", "FullName=Ops Desk", "ShortName=ops",
              "MailFile=ops.box"});
  gateway::testing::ToolResult added = gateway::testing::RunTool(
      {"/bin/sh", "-c", "printf 'on call\\n' | \"$0\" snpp-user add ops",
       std::string(KIVRA_BIN_DIR) + "/kivra"});
  ASSERT_EQ(added.exitStatus, 0);
}

// True when a line of the server log (after its time stamp) starts and
// ends so.
bool HasLine(const std::string& log, const std::string& start, const std::string& end) {
  constexpr size_t kStampWidth = 21;  // "YYYY-MM-DD HH:MM:SS  "
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < kStampWidth) continue;
    line.erase(0, kStampWidth);
    if (line.starts_with(start) && line.ends_with(end)) return true;
  }
  return false;
}

TEST(SnppEndToEnd, NetSnppPagesReachThePagingCompanyThroughRouterAndGateway) {
  PagingSite site;
  site.AddGateway();
  SetUpSnpp(site);
  site.StartCompany({"--reject-pin", "5550666"});
  SnppProcess snpp(site.data(), site.data() + "/../snpp.out");

  // One pager, one line, the caller id of a person; no login from here.
  EXPECT_EQ(NetSnpp(snpp.port(), {"caller=Ann Lee", "pager=5550001", "message=Disk /var is full",
                                  "send", "quit"}),
            (std::vector<std::string>{"caller 250 Caller ID Accepted",
                                      "pager 250 Pager ID Accepted", "message 250 Message OK",
                                      "send 250 Message Sent Successfully", "quit 221 OK, Goodbye"}));
  // Two pagers with a login, a subject and a message of several lines.
  EXPECT_EQ(NetSnpp(snpp.port(), {"login=ops:on call", "pager=5550002", "pager=5550003@sky.pager",
                                  "subject=Backup", "level=1",
                                  "data=Nightly backup failed\\n.tmp is full", "send"}),
            (std::vector<std::string>{"login 250 Login Accepted", "pager 250 Pager ID Accepted",
                                      "pager 250 Pager ID Accepted",
                                      "subject 250 Message Subject OK",
                                      "level 250 OK, Service Level Accepted",
                                      "data 250 Message OK",
                                      "send 250 Message Sent Successfully"}));
  // Net::SNPP's one-call send, without sender; and a pager the company
  // refuses, whose failure goes back to the caller.
  EXPECT_EQ(NetSnpp(snpp.port(), {"page=5550004:Load is 12"}),
            std::vector<std::string>{"page 250 Message Sent Successfully"});
  EXPECT_EQ(NetSnpp(snpp.port(), {"caller=Ann Lee", "page=5550666:Anyone there?"}),
            (std::vector<std::string>{"caller 250 Caller ID Accepted",
                                      "page 250 Message Sent Successfully"}));

  site.Route();
  ASSERT_TRUE(site.RunGateway(5));
  site.Route();
  double stopped = 0;
  EXPECT_EQ(snpp.Stop(&stopped), 0);
  EXPECT_LT(stopped, 2.0);

  std::vector<CompanyPage> pages = site.Pages();
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0].pin, "5550001");
  EXPECT_EQ(pages[0].text, "Ann Lee: Disk /var is full");
  EXPECT_EQ(pages[1].pin, "5550002");
  EXPECT_EQ(pages[2].pin, "5550003");
  // Dot-unstuffing: the client doubled the leading dot, the page has one.
  EXPECT_EQ(pages[1].text, "ops: Backup: Nightly backup failed .tmp is full");
  EXPECT_EQ(pages[2].text, pages[1].text);
  EXPECT_EQ(pages[3].pin, "5550004");
  // No sender: the mail has no originator (how the gateway composes such a
  // page is its own affair).
  EXPECT_TRUE(pages[3].text.ends_with("Load is 12")) << pages[3].text;

  std::vector<StoredMail> ann = site.Mail("ann.box");
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0].subject, "Not delivered: (no subject)");
  EXPECT_TRUE(site.Mail("ops.box").empty());

  std::string log = testing::ReadFileText(site.data() + "/kivra.log");
  EXPECT_TRUE(HasLine(log, "SNPP: page from 127.0.0.1:",
                      " (no login) to 5550001@sky.pager accepted for the gateway"))
      << log;
  EXPECT_TRUE(HasLine(log, "SNPP: user ops logged in from 127.0.0.1:", ""));
  EXPECT_TRUE(HasLine(log, "SNPP: page from 127.0.0.1:",
                      " (user ops) to 5550002@sky.pager, 5550003@sky.pager accepted for the gateway"));
  EXPECT_EQ(log.find("on call"), std::string::npos);
}

TEST(SnppEndToEnd, KserverStartsSnppAsAServerTaskAndStopsIt) {
  PagingSite site;
  SetUpSnpp(site);
  site.Kivra({"ini", "set", "Servertasks", "Router,SNPP"});
  site.Kivra({"ini", "set", "RouterInterval", "1"});
  const std::string log_file = site.data() + "/kivra.log";
  const size_t log_start = testing::ReadFileText(log_file).size();

  os::Launch launch;
  launch.program = std::string(KIVRA_BIN_DIR) + "/kserver";
  launch.working_directory = site.data();
  int pid = 0;
  ASSERT_EQ(os::SystemProcesses().Start(launch, &pid), 0);
  std::string port;
  for (int i = 0; i < 400 && port.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port = testing::ListeningPort(testing::ReadFileText(log_file).substr(log_start));
  }
  ASSERT_FALSE(port.empty()) << testing::ReadFileText(log_file);

  EXPECT_EQ(NetSnpp(port, {"page=5550001:Hello"}),
            std::vector<std::string>{"page 250 Message Sent Successfully"});
  // The router takes the page from the mailbox into the service's mail file.
  bool routed = false;
  for (int i = 0; i < 400 && !routed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    routed = testing::ReadFileText(log_file).find("to 5550001@sky.pager in sky.box") != std::string::npos;
  }
  EXPECT_TRUE(routed) << testing::ReadFileText(log_file);

  EXPECT_TRUE(os::SystemProcesses().Signal(pid, SIGTERM));
  std::optional<os::ProcessExit> exit;
  for (int i = 0; i < 1000 && !exit; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    exit = os::SystemProcesses().PollExit();
  }
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, 0);
  std::string log = testing::ReadFileText(log_file).substr(log_start);
  EXPECT_NE(log.find("Task SNPP started: "), std::string::npos) << log;
  EXPECT_NE(log.find("/srv/snpp (process "), std::string::npos) << log;
  EXPECT_NE(log.find("SNPP: SNPP server 1.12 stopped"), std::string::npos) << log;
  EXPECT_NE(log.find("Task SNPP ended (exit status 0)"), std::string::npos) << log;
  EXPECT_EQ(site.Mail("sky.box").size(), 1u);
}

}  // namespace
}  // namespace snpp

// The gateway on lines as they are in the field, against pagesim: a slow
// 7E1 line, peers that send noise, echo or hang up right after accepting,
// the serial port's UUCP lock and device mapping, a stop in the middle of
// a dial, and paging companies over TCP and TLS beside the modem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gateway/testing/paging_site.h"
#include "os/test_support.h"
#include "os/uucp_lock.h"

namespace gateway {
namespace {

using testing::CompanyPage;
using testing::PagingSite;
using testing::StoredMail;
namespace fs = std::filesystem;

// The "Pager Modem Log" documents of the page log, as kivra lists them.
std::string ModemLogs(PagingSite& site) {
  return site.Kivra({"doc", "list", "PageLog.kvd", "--form", "Pager Modem Log", "--json"});
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The lines the gateway logged that begin with prefix.
std::vector<std::string> LinesStartingWith(const PagingSite& site, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : site.GatewayLines()) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(LinesEndToEnd, ASlow7E1LineCarriesEveryPageInSevenBitCharacters) {
  PagingSite site;
  site.AddGateway({"PagerBaudVal#=1200", "PagerBitsVal#=7", "PagerParity=EVEN"},
                  {"PagerMDMDebug=YES"});
  // About 8 ms a character, as at 1200 bit/s: every answer comes a
  // character per read.
  site.StartCompany({"--parity", "even", "--char-delay", "8", "--rate", "1200"});
  site.Send("5550001@sky.pager", "Call home", "The meeting moved to 3 pm.");
  site.Send("5550002@sky.pager", "Lunch");
  site.Send("5550003@sky.pager", "Late");
  ASSERT_TRUE(site.RunGateway(3));
  EXPECT_EQ(Pins(site.Pages()), (std::vector<std::string>{"5550001", "5550002", "5550003"}));
  EXPECT_EQ(Calls(site.Pages()), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 3u);
  // The trace shows the seven-bit characters both ways.
  std::string logs = ModemLogs(site);
  EXPECT_NE(logs.find("ModemInit: parity made by the driver in 8N1 frames"), std::string::npos);
  EXPECT_NE(logs.find("CONNECT 1200"), std::string::npos);
  EXPECT_NE(logs.find("Ann Lee: Call home: The meeting moved to 3 pm."), std::string::npos);
  // The ACKs of the login and of the three blocks, each read alone.
  EXPECT_EQ(Count(logs, "<ACK>ModemRead: Port "), 4u) << logs;
}

TEST(LinesEndToEnd, APeerSendingNoiseHasNothingReportedDelivered) {
  PagingSite site;
  site.StartCompany();
  const std::string where = site.StartNetCompany({"--garbage", "1"});
  site.AddGateway();
  site.AddService("noise.pager", {"PagerPhone=tcp://" + where});
  site.Send("5550001@noise.pager", "Call home", "", true);
  ASSERT_TRUE(site.RunGateway(1, 150));
  site.Route();
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 0u);
  EXPECT_EQ(LinesStartingWith(site, "VORPEX: Unable to send page by user Ann Lee").size(), 1u);
  EXPECT_TRUE(site.NetPages().empty());
  bool toldFailed = false;
  for (const StoredMail& m : site.Mail("ann.box")) {
    EXPECT_EQ(m.subject.find("Message Transmitted Successfully"), std::string::npos);
    toldFailed = toldFailed || m.body.find("5550001@noise.pager") != std::string::npos;
  }
  EXPECT_TRUE(toldFailed);
}

TEST(LinesEndToEnd, ABlockAcceptedRightBeforeTheCompanyHangsUpIsDeliveredOnce) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany({"--eot-after-ack", "1"});
  site.Send("1@sky.pager", "first", "", true);
  site.Send("2@sky.pager", "second");
  site.Send("3@sky.pager", "third");
  ASSERT_TRUE(site.RunGateway(3));
  site.Route();
  std::vector<CompanyPage> pages = site.Pages();
  EXPECT_EQ(Pins(pages), (std::vector<std::string>{"1", "2", "3"}));
  // Each call ended after its first page; the rest went in the next.
  EXPECT_EQ(Calls(pages), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 3u);
  size_t confirmations = 0;
  for (const StoredMail& m : site.Mail("ann.box")) {
    confirmations += m.subject == "Message Transmitted Successfully for 1";
    EXPECT_EQ(m.body.find("Forced disconnect."), std::string::npos) << m.body;
  }
  EXPECT_EQ(confirmations, 1u);
}

TEST(LinesEndToEnd, AnEchoingLineKeepsThePasswordOutOfTheModemLog) {
  PagingSite site;
  site.AddGateway({"PagerTAPPassword=PW42"}, {"PagerMDMDebug=YES"});
  site.StartCompany({"--echo", "--password", "PW42"});
  site.Send("5550001@sky.pager", "Hi");
  ASSERT_TRUE(site.RunGateway(1));
  EXPECT_EQ(Pins(site.Pages()), (std::vector<std::string>{"5550001"}));
  std::string logs = ModemLogs(site);
  // Sent and echoed: masked both times.
  EXPECT_EQ(Count(logs, "<ESC>PG1****"), 2u) << logs.substr(0, 4000);
  EXPECT_EQ(logs.find("PW42"), std::string::npos);
}

TEST(LinesEndToEnd, ThePortsUucpLockIsHonouredTakenAndRemoved) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany();
  const std::string lock = os::UucpLockPath(site.dir() + "/dev/COM1");
  ASSERT_EQ(lock.rfind(site.dir() + "/lock/LCK..", 0), 0u) << lock;
  // Another program has the port: the start fails and says who has it.
  os::WriteFile(lock, os::UucpLockContent(::getpid()));
  {
    auto gateway = site.StartGateway();
    EXPECT_EQ(gateway->WaitForExit(30), 1);  // a start that failed
  }
  const std::string busy =
      "COM1 -> " + site.dir() + "/dev/COM1: in use by another program (" + lock + ")";
  EXPECT_EQ(site.CountLines("Error opening port.: " + busy), 1u);
  EXPECT_TRUE(fs::exists(lock));

  // A lock its holder left behind when it died is taken over; the
  // gateway's own goes with the call.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  os::WriteFile(lock, os::UucpLockContent(dead));
  site.Send("5550001@sky.pager", "Call home");
  ASSERT_TRUE(site.RunGateway(1));
  EXPECT_EQ(site.Pages().size(), 1u);
  EXPECT_FALSE(fs::exists(lock));
}

TEST(LinesEndToEnd, APortHeldForAFewSecondsIsWaitedFor) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany();
  const std::string lock = os::UucpLockPath(site.dir() + "/dev/COM1");
  auto gateway = site.StartGateway();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (site.CountLines("VORPEX: Service sky.pager loaded") == 0 &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  os::WriteFile(lock, os::UucpLockContent(::getpid()));
  site.Send("5550001@sky.pager", "Call home");
  while (LinesStartingWith(site, "VORPEX: Error opening page port COM1").size() < 2 &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fs::remove(lock);
  while (site.Outcomes() < 1 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(gateway->Stop(), 0);
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 1u);
  std::vector<std::string> held = LinesStartingWith(site, "VORPEX: Error opening page port COM1");
  ASSERT_GE(held.size(), 2u);
  const std::string expected = "VORPEX: Error opening page port COM1: Error opening port.: COM1 -> " +
                               site.dir() + "/dev/COM1: in use by another program (" + lock + ")";
  EXPECT_EQ(held[0], expected);
}

TEST(LinesEndToEnd, APortNameMappedToADevicePathInKivraIni) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany();
  // No device directory holds COM1: only the mapping finds the device.
  const std::string device = site.dir() + "/dev/COM1";
  fs::create_directories(site.dir() + "/empty");
  setenv("KIVRA_DEVICE_DIR", (site.dir() + "/empty").c_str(), 1);
  site.Kivra({"ini", "set", "PagerDevice_COM1", device});
  site.Send("5550001@sky.pager", "Call home");
  ASSERT_TRUE(site.RunGateway(1));
  EXPECT_EQ(site.Pages().size(), 1u);
}

TEST(LinesEndToEnd, AStopDuringALongDialHangsUpAndLeavesThePage) {
  PagingSite site;
  site.AddGateway();
  site.StartCompany({"--no-answer"});
  site.Send("5550001@sky.pager", "Call home");
  {
    auto gateway = site.StartGateway();
    // DTR, the set-up commands and the dial take a few seconds; the wait
    // for CONNECT is then under way.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(gateway->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  }
  EXPECT_EQ(site.Outcomes(), 0u);
  EXPECT_EQ(
      site.CountLines("VORPEX: Stopping; the page by user Ann Lee is left for the next start"), 1u);
  EXPECT_EQ(site.Mail("sky.box").size(), 1u);
  // The next start pages it.
  site.StartCompany();
  ASSERT_TRUE(site.RunGateway(1));
  EXPECT_EQ(Pins(site.Pages()), (std::vector<std::string>{"5550001"}));
  EXPECT_TRUE(site.Mail("sky.box").empty());
}

TEST(LinesEndToEnd, ModemAndTcpServicesInOneGateway) {
  PagingSite site;
  site.StartCompany();
  const std::string where = site.StartNetCompany();
  site.AddGateway({}, {"PagerMDMDebug=YES"});
  site.AddService("net.pager", {"PagerPhone=tcp://" + where});
  site.Send("5550001@sky.pager", "By modem");
  site.Send("5550002@net.pager", "Over TCP");
  ASSERT_TRUE(site.RunGateway(2));
  EXPECT_EQ(Pins(site.Pages()), (std::vector<std::string>{"5550001"}));
  EXPECT_EQ(Pins(site.NetPages()), (std::vector<std::string>{"5550002"}));
  EXPECT_EQ(site.CountLines("VORPEX: Page successfully sent by user Ann Lee"), 2u);
  std::string logs = ModemLogs(site);
  EXPECT_NE(logs.find("ModemInit: Line tcp://" + where + "ModemInit: connected to tcp://" + where),
            std::string::npos)
      << logs.substr(0, 4000);
}

TEST(LinesEndToEnd, TlsServicesVerifyTheCompanyAndRefuseAnotherName) {
  PagingSite site;
  const std::string ca = site.MakeCa();  // kivra.ini's PagerCAFile names its ca.pem
  site.StartCompany();
  std::string good =
      site.StartNetCompany({"--tls-cert", ca + "/server.pem", "--tls-key", ca + "/server.key"});
  std::string other = site.StartNetCompany(
      {"--tls-cert", ca + "/other.pem", "--tls-key", ca + "/other.key"}, "pages-other.jsonl");
  const std::string port = good.substr(good.rfind(':') + 1);
  const std::string otherPort = other.substr(other.rfind(':') + 1);
  site.AddGateway();
  site.AddService("tls.pager", {"PagerPhone=tls://localhost:" + port});
  site.AddService("bad.pager", {"PagerPhone=tls://localhost:" + otherPort});
  site.Send("5550001@tls.pager", "Over TLS");
  site.Send("5550002@bad.pager", "To the wrong name");
  ASSERT_TRUE(site.RunGateway(2, 120));
  EXPECT_EQ(Pins(site.NetPages()), (std::vector<std::string>{"5550001"}));
  EXPECT_TRUE(site.NetPages("pages-other.jsonl").empty());
  const std::string refused = "VORPEX: Unable to send page by user Ann Lee: No connect.: bad.pager, "
                              "tls://localhost:" + otherPort + ": TLS handshake with localhost:" +
                              otherPort + " failed: certificate verify failed (hostname mismatch)";
  EXPECT_EQ(site.CountLines(refused), 1u);
}

}  // namespace
}  // namespace gateway

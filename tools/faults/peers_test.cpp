// Hostile peers and a held port: a paging company that answers with noise,
// one that hangs up right after accepting a page (with or without ESC
// EOT), a line that echoes, a serial port another program holds for a few
// seconds, and a stop while the gateway dials. Every recipient is reported once, a page accepted is
// delivered once, and nothing is told "Delivered" that the company did not
// record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/test_support.h"
#include "tools/faults/fault_site.h"

namespace faults {
namespace {

struct PeerCase {
  const char* name;
  std::vector<std::string> company;       // pagesim's options ("SEED": the fault seed)
  std::vector<std::string> serviceItems;  // of the sky.pager service
  std::vector<std::string> gatewayItems;
  Want want;
  int pins = 4;
};

void PrintTo(const PeerCase& c, std::ostream* out) { *out << c.name; }

// The gateway's last log lines, to tell why a scenario did not settle.
std::string LastLines(const FaultSite& site, size_t count = 40) {
  const std::vector<std::string> lines = site.GatewayLines();
  std::string text;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    text += lines[i] + "\n";
  }
  return text;
}

class PeerFaults : public ::testing::TestWithParam<PeerCase> {};

// The modem log documents of the page log, as kivra lists them.
std::string ModemLogs(FaultSite& site) {
  return site.Kivra({"doc", "list", "PageLog.kvd", "--form", "Pager Modem Log", "--json"});
}

TEST_P(PeerFaults, EveryRecipientIsReportedOnceAndNoneFalselyDelivered) {
  const PeerCase& c = GetParam();
  const std::string seed = std::to_string(FaultSeed());
  FaultSite site(c.serviceItems, c.gatewayItems);
  std::vector<std::string> options = c.company;
  for (std::string& o : options) o = o == "SEED" ? seed : o;
  site.StartCompany(options);
  const std::vector<std::string> pins = FaultSite::Pins(401, c.pins);
  site.SendEach(pins);
  const bool emptied = site.RunUntilEmpty(150);
  const Tally tally = site.Count(pins);
  EXPECT_TRUE(emptied) << LastLines(site);
  std::printf("peer %s\n%s", c.name, TallyText(tally).c_str());
  EXPECT_TRUE(Settled(tally, c.want));
  const std::string logs = ModemLogs(site);
  EXPECT_EQ(logs.find("PW42"), std::string::npos) << "the password in the modem log";
}

const char kRetry[] = "PagerRetryMinutes#=5";
const char kPassword[] = "PagerTAPPassword=PW42";
const char kTrace[] = "PagerMDMDebug=YES";

INSTANTIATE_TEST_SUITE_P(
    Peers, PeerFaults,
    ::testing::Values(
        // Random bytes for every answer: no page is recorded, so none may
        // be told delivered. (A call waits some 75 s for a login prompt
        // that never comes: one recipient.)
        PeerCase{"Noise",
                 {"--garbage", "SEED"},
                 {kPassword},
                 {kTrace},
                 Want::kFailed,
                 /*pins=*/1},
        // A hang-up without a word after the second ACK of each call: the
        // pages accepted are delivered, the rest go in a later call.
        PeerCase{"DropAfterAck",
                 {"--drop-after-ack", "2"},
                 {kPassword},
                 {kRetry, kTrace},
                 Want::kDelivered},
        // ESC EOT right after the first ACK of each call.
        PeerCase{"EotAfterAck",
                 {"--eot-after-ack", "1"},
                 {kPassword},
                 {kTrace},
                 Want::kDelivered},
        // Every byte comes back before its answer, the login's password
        // too: masked on both sides of the modem log.
        PeerCase{"Echo",
                 {"--echo", "--password", "PW42"},
                 {kPassword},
                 {kTrace},
                 Want::kDelivered}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return std::string(info.param.name); });

// Another program holds the serial port's lock for a few seconds while
// pages wait: the gateway waits between its tries to open the port, and no
// page fails while the tries remain.
TEST(HeldPort, PagesWaitForThePortAndNoneFails) {
  FaultSite site;
  const std::string lockDir = site.dir() + "/lock";
  setenv("KIVRA_UUCP_LOCK_DIR", lockDir.c_str(), 1);
  site.StartCompany();
  const std::vector<std::string> pins = FaultSite::Pins(501, 4);
  auto gateway = site.StartGateway();
  ASSERT_TRUE(WaitFor([&] { return site.CountLines("VORPEX: Service sky.pager loaded") > 0; }));
  // A lock of a live process (this test) in the HDB format, named after
  // the device the port's link leads to, as every serial program names it.
  const std::string device =
      std::filesystem::canonical(site.dir() + "/dev/COM1").filename().string();
  const std::string lock = lockDir + "/LCK.." + device;
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
  os::WriteFile(lock, content);
  site.SendEach(pins);
  const bool tried = WaitFor(
      [&] {
    for (const std::string& line : site.GatewayLines()) {
      if (line.rfind("VORPEX: Error opening page port COM1", 0) == 0) return true;
    }
    return false;
      },
      20);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::filesystem::remove(lock);
  const bool emptied = WaitFor([&] { return site.MailFileEmpty(); }, 90);
  EXPECT_EQ(gateway->Stop(), 0);
  unsetenv("KIVRA_UUCP_LOCK_DIR");
  const Tally tally = site.Count(pins);
  std::printf("port held\n%s", TallyText(tally).c_str());
  EXPECT_TRUE(tried) << "the gateway never found the port held";
  EXPECT_TRUE(emptied);
  EXPECT_TRUE(Settled(tally, Want::kDelivered));
}

// A stop (SIGTERM, as the server asks) while the gateway waits for the
// answer to its dial: it ends within a few seconds, the recipients wait for
// the next start, which pages each once.
TEST(StopDuringDial, TheGatewayEndsWithinSecondsAndThePagesWait) {
  FaultSite site;
  site.StartCompany({"--no-answer"});
  const std::vector<std::string> pins = FaultSite::Pins(801, 2);
  site.SendEach(pins);
  {
    auto gateway = site.StartGateway();
    // The set-up commands take a few seconds; the wait for CONNECT is then
    // under way.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(gateway->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  }
  Tally tally = site.Count(pins);
  std::printf("stopped during the dial\n%s", TallyText(tally).c_str());
  EXPECT_TRUE(NothingLost(tally));
  for (const auto& [pin, c] : tally) EXPECT_EQ(c.left, 1) << pin;
  site.StartCompany();
  ASSERT_TRUE(site.RunUntilEmpty());
  tally = site.Count(pins);
  std::printf("after the next start\n%s", TallyText(tally).c_str());
  EXPECT_TRUE(Settled(tally, Want::kDelivered));
}

}  // namespace
}  // namespace faults

// Kills: vorpex at random moments and in the middle of calls, the router in
// the middle of a pass, kserver (with its task). Every recipient is paged
// and reported once, but for the two windows doc/tap.md names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "os/test_support.h"
#include "tools/faults/fault_site.h"

namespace faults {
namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string WindowsText(const Windows& w) {
  std::string text = "windows: paged";
  for (const auto& [pin, n] : w.paged) text += " " + pin + "x" + std::to_string(n);
  text += "; reported";
  for (const auto& [pin, n] : w.reported) text += " " + pin + "x" + std::to_string(n);
  return text;
}

// Kills vorpex `rounds` times: every other kill at a random moment of its
// run (its start and loading included), the others while a call is under
// way (a page was just accepted), at a random moment of the next page.
TEST(VorpexKills, AtRandomMomentsAndDuringCallsNothingIsLostOrDoubled) {
  std::mt19937 random(FaultSeed());
  FaultSite site;
  // Slow answers: a call of 24 pages takes several seconds.
  site.StartCompany({"--char-delay", "6"});
  const std::vector<std::string> pins = FaultSite::Pins(101, 24);
  site.SendEach(pins);
  const int rounds = FaultRounds(8);
  int inCall = 0;
  int kills = 0;
  for (int round = 0; round < rounds && !site.MailFileEmpty(); ++round) {
    const size_t before = site.Pages().size();
    auto gateway = site.StartGateway();
    if (round % 2 == 0) {
      SleepMs(std::uniform_int_distribution<int>(0, 2500)(random));
    } else if (WaitFor([&] { return site.Pages().size() > before; }, 30)) {
      SleepMs(std::uniform_int_distribution<int>(0, 400)(random));
      ++inCall;
    }
    gateway.reset();  // SIGKILL
    ++kills;
    site.NoteKill();
  }
  ASSERT_TRUE(site.RunUntilEmpty());
  const Tally tally = site.Count(pins);
  std::printf("%d kills, %d during a call; %s\n%s", kills, inCall,
              WindowsText(site.windows()).c_str(), TallyText(tally).c_str());
  EXPECT_GE(inCall, 1);
  EXPECT_TRUE(Settled(tally, Want::kDelivered, site.windows()));
}

// Runs `kivra route` and kills it a random few milliseconds later (a pass
// of a few mails takes some 30 ms); gives how many were killed before they
// ended.
int KillRouter(std::mt19937& random) {
  const pid_t router = Spawn({BinDir() + "/kivra", "route"});
  SleepMs(std::uniform_int_distribution<int>(0, 25)(random));
  return KillChild(router) ? 1 : 0;
}

// The router killed in the middle of its passes, over the mail to the
// service (a few new mails before each pass) and over the reports back to
// the sender.
TEST(RouterKills, InTheMiddleOfARoutePassNothingIsLostOrDoubled) {
  std::mt19937 random(FaultSeed());
  FaultSite site;
  site.StartCompany();
  const int rounds = FaultRounds(8);
  std::vector<std::string> pins;
  int toService = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<std::string> batch = FaultSite::Pins(200 + 5 * round, 5);
    site.SendEach(batch, /*route=*/false);
    pins.insert(pins.end(), batch.begin(), batch.end());
    toService += KillRouter(random);
  }
  site.Route();
  ASSERT_TRUE(site.RunUntilEmpty());
  int toSender = 0;
  for (int round = 0; round < rounds; ++round) toSender += KillRouter(random);
  const Tally tally = site.Count(pins);
  std::printf("%d routers killed before their end on the way in, %d on the way back\n%s", toService,
              toSender, TallyText(tally).c_str());
  EXPECT_GE(toService + toSender, 1);
  EXPECT_TRUE(Settled(tally, Want::kDelivered));
}

// The pid of the last "Task VORPEX started" line of the server log.
pid_t VorpexPid(const std::string& log) {
  static const std::regex started(R"(Task VORPEX started: .* \(process (\d+)\))");
  pid_t pid = 0;
  std::smatch m;
  std::string text = log;
  while (std::regex_search(text, m, started)) {
    pid = std::stoi(m[1]);
    text = m.suffix();
  }
  return pid;
}

// kserver killed with SIGKILL while vorpex pages: the task dies with it and
// the next server starts it again; in the end every recipient is paged and
// reported once (but for the windows).
TEST(KserverKills, TheTaskDiesWithTheServerAndTheNextServerStartsIt) {
  std::mt19937 random(FaultSeed());
  FaultSite site;
  namespace fs = std::filesystem;
  const std::string srv = site.dir() + "/srv";
  fs::create_symlink(BinDir() + "/vorpex", srv + "/$VORPEX.EXE");
  // No router task: the reports wait in the router's mailbox, where a kill
  // can be told which came last.
  site.Kivra({"ini", "set", "Servertasks", "VORPEX"});
  site.StartCompany({"--char-delay", "6"});
  const std::string log = site.data() + "/kivra.log";
  const int rounds = FaultRounds(6);
  std::vector<pid_t> orphans;
  std::vector<std::string> pins;
  int kills = 0;
  for (int round = 0; round < rounds; ++round) {
    // A few new mails each time, so that every kill finds work.
    const std::vector<std::string> batch = FaultSite::Pins(300 + 4 * round, 4);
    site.SendEach(batch);
    pins.insert(pins.end(), batch.begin(), batch.end());
    const size_t before = os::ReadFile(log).size();
    const pid_t server = Spawn({BinDir() + "/kserver"}, site.dir());
    ASSERT_TRUE(WaitFor([&] { return VorpexPid(os::ReadFile(log).substr(before)) != 0; }))
        << "round " << round << ": the task did not start\n"
        << os::ReadFile(log).substr(before);
    const pid_t task = VorpexPid(os::ReadFile(log).substr(before));
    SleepMs(std::uniform_int_distribution<int>(200, 2500)(random));
    ASSERT_TRUE(KillChild(server));
    ++kills;
    const bool ended = WaitFor([&] { return ProcessGone(task); }, 10);
    if (!ended) orphans.push_back(task);
    EXPECT_TRUE(ended) << "round " << round << ": vorpex " << task << " outlived its server";
    site.NoteKill();
  }
  for (pid_t orphan : orphans) ::kill(orphan, SIGKILL);
  ASSERT_TRUE(orphans.empty());
  EXPECT_EQ(os::ReadFile(log).find("VORPEX: Pager Gateway already running"), std::string::npos);
  // The last server runs until the mail file is empty and stops cleanly.
  const pid_t server = Spawn({BinDir() + "/kserver"}, site.dir());
  EXPECT_TRUE(WaitFor([&] { return site.MailFileEmpty(); }, 90));
  ::kill(server, SIGTERM);
  int status = -1;
  ::waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const Tally tally = site.Count(pins);
  std::printf("%d servers killed; %s\n%s", kills, WindowsText(site.windows()).c_str(),
              TallyText(tally).c_str());
  EXPECT_TRUE(Settled(tally, Want::kDelivered, site.windows()));
}

}  // namespace
}  // namespace faults

// vorpex run as the server runs it, against a server made by `kivra setup`.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gateway/testing/e2e_support.h"
#include "gateway/testing/test_host.h"

namespace gateway {
namespace {

using testing::KivraServer;
using testing::RunTool;
using Lines = std::vector<std::string>;

// Lines are compared whole, so the leading spaces of the two banner lines count as part of the
// expected text.
const char kTitle[] = "          Tarsk Kivra Pager Gateway";
const char kNotice[] = "          Mail to pager delivery over TAP for Kivra servers";
const char kStarted[] = "VORPEX: Pager Gateway Version 1.12 started";
const char kShutdown[] = "VORPEX: Pager Gateway Version 1.12 shutdown";
// Expected in the runs that get as far as loading a service. It is missing where no gateway
// document matches the server, so that refusal comes before the log file is made.
const char kLogCreated[] = "VORPEX: Creating new log file: PageLog.kvd";

void Sleep(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The Alpha and Zulu documents surround Hub's, and their services must leave no line in the log.
// Hub's own two load in the order metro, sky although sky was added first, and they unload in that
// same order.
TEST(VorpexEndToEnd, StartsWithItsOwnServicesIdlesQuietlyAndStopsOnSigterm) {
  KivraServer server("CN=Hub/OU=Paging/O=Org");
  server.AddService(server.AddGateway("Alpha"), "alpha.pager");
  const std::string own = server.AddGateway("Hub");
  server.AddService(own, "sky.pager");
  server.AddService(own, "metro.pager");
  server.AddService(server.AddGateway("Zulu"), "zulu.pager");

  auto gateway = server.StartGateway();
  // sky.pager is the last of the two to load, so its line means that metro.pager is in place too.
  ASSERT_TRUE(server.WaitForLine("VORPEX: Service sky.pager loaded"));
  const auto idleStart = std::chrono::steady_clock::now();
  Sleep(3);
  EXPECT_TRUE(gateway->Running());
  EXPECT_EQ(gateway->Stop(), 0);
  // Taken after Stop, so the span covers the shutdown as well as the 3 seconds of idling. The
  // limit below is a tenth of it, at least 0.3 s, while the processor time counted is that of the
  // whole process life. cpuSeconds is filled in when Stop collects the process, so it has to be
  // read afterwards.
  const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - idleStart;

  EXPECT_EQ(server.GatewayLines(),
            (Lines{kTitle, kNotice, kStarted, kLogCreated,
                   "VORPEX: Creating new message file: metro.box",
                   "VORPEX: Service metro.pager loaded",
                   "VORPEX: Creating new message file: sky.box",
                   "VORPEX: Service sky.pager loaded",
                   "VORPEX: Service metro.pager unloaded",
                   "VORPEX: Logging daily statistics for metro.pager",
                   "VORPEX: Service sky.pager unloaded",
                   "VORPEX: Logging daily statistics for sky.pager", kShutdown}));
  // Its pauses sleep in the host's delay: seconds of idling cost next to
  // no processor time.
  EXPECT_LT(gateway->cpuSeconds(), ran.count() / 10) << "ran " << ran.count() << " s";
}

TEST(VorpexEndToEnd, ReadOnlyDataDirectoryIsRefusedWithItsReason) {
  KivraServer server;
  server.AddService(server.AddGateway("Hub"), "sky.pager");
  // Mapping to root inside a new user namespace is what lets an ordinary user mount anything. The
  // mount namespace keeps the change out of the rest of the system, and it vanishes with the last
  // process in it.
  const std::vector<std::string> unshare{"/usr/bin/unshare", "--user", "--map-root-user",
                                         "--mount"};
  // vorpex in a mount namespace of its own, where the data directory is
  // mounted read-only.
  const std::string d = server.data();
  // Two mounts are needed: the first binds the directory onto itself so that it becomes a mount
  // point, the second turns just that mount read-only.
  const std::string readOnly =
      "mount --bind '" + d + "' '" + d + "' && mount -o remount,bind,ro '" + d + "'";
  std::vector<std::string> probe = unshare;
  for (const char* arg : {"/bin/sh", "-c"}) probe.push_back(arg);
  // Copied while the list still ends in "-c", so the probe and the real run can each add a shell
  // script of their own.
  std::vector<std::string> run = probe;
  probe.push_back(readOnly);
  // The probe does the same mounts without vorpex. A failure here is put down to the machine and
  // skips the test, so that it is not mistaken for a refusal by the gateway.
  if (RunTool(probe).exitStatus != 0) GTEST_SKIP() << "no user and mount namespaces here";
  // The cd comes after the mounts, because a working directory entered earlier would still refer
  // to the writable directory beneath. With exec the shell is replaced, and the exit status is
  // that of vorpex.
  run.push_back(readOnly + " && cd '" + d + "' && exec '" + testing::VorpexProgram() + "'");
  const testing::ToolResult result = RunTool(run);
  EXPECT_EQ(result.exitStatus, 1);  // a start that failed
  // The lines are taken from standard output, as the log in the data directory cannot be written.
  // RunTool trimmed the final line break, so it is put back.
  EXPECT_EQ(testing::LogLinesOf(result.output + "\n"),
            (Lines{"VORPEX: The data directory " + d + " cannot be written: Read-only file system",
                   "VORPEX: Pager Gateway Terminating"}));
}

TEST(VorpexEndToEnd, SecondInstanceIsRefusedAndTheFirstGoesOn) {
  KivraServer server;
  server.AddService(server.AddGateway("Hub"), "sky.pager");
  auto first = server.StartGateway();
  ASSERT_TRUE(server.WaitForLine("VORPEX: Service sky.pager loaded"));
  // The first instance has logged its six start lines by now, so the slice below begins at index 6
  // and holds just what the second one adds.
  const size_t before = server.GatewayLines().size();

  auto second = server.StartGateway();
  // Being refused because another instance runs ends with 0, unlike the failed starts in the other
  // tests, which end with 1.
  EXPECT_EQ(second->WaitForExit(30), 0);
  Lines lines = server.GatewayLines();
  EXPECT_EQ(Lines(lines.begin() + static_cast<long>(before), lines.end()),
            (Lines{"VORPEX: Pager Gateway already running", "VORPEX: Pager Gateway Terminating"}));

  // Leaves the first instance time to show any harm from the second one's exit, such as a shared
  // lock being released.
  Sleep(1.5);
  EXPECT_TRUE(first->Running());
  EXPECT_EQ(first->Stop(), 0);
  EXPECT_EQ(server.GatewayLines().back(), kShutdown);
}

TEST(VorpexEndToEnd, OffSwitchStopsTheGatewayAndIsTurnedBack) {
  KivraServer server;
  // A poll of one second lets the gateway notice the changed document soon. With the default of
  // 60, the 30 second wait below could run out first.
  const std::string own = server.AddGateway("Hub", /*poll=*/1);
  server.AddService(own, "sky.pager");
  auto gateway = server.StartGateway();
  ASSERT_TRUE(server.WaitForLine("VORPEX: Service sky.pager loaded"));
  Sleep(1.5);
  ASSERT_TRUE(gateway->Running());

  // The odd mix of cases checks that the value is recognised whatever its capitals.
  server.Kivra({"doc", "set", "NAMES", own, "PagerOnOff=yEs"});
  EXPECT_EQ(gateway->WaitForExit(30), 0);
  EXPECT_EQ(server.GatewayLines(),
            (Lines{kTitle, kNotice, kStarted, kLogCreated,
                   "VORPEX: Creating new message file: sky.box",
                   "VORPEX: Service sky.pager loaded", "VORPEX: Service sky.pager unloaded",
                   "VORPEX: Logging daily statistics for sky.pager", kShutdown}));
  // The gateway has to write the switch back itself, since a value left on would stop the next
  // start as well.
  const std::string document = server.Kivra({"doc", "show", "NAMES", own, "--json"});
  EXPECT_NE(document.find("\"PagerOnOff\":\"No\""), std::string::npos) << document;

  // The next start runs normally.
  auto again = server.StartGateway();
  ASSERT_TRUE(server.WaitForLine("VORPEX: Service sky.pager loaded"));
  // Longer than two polls of one second, so a switch still turned on would have had its chance to
  // end this run.
  Sleep(2.5);
  EXPECT_TRUE(again->Running());
  EXPECT_EQ(again->Stop(), 0);
}

// 93 is the last build refused and 94, in the next test, the first accepted. The refusal comes
// after the service has loaded, so the unload and statistics lines still appear, yet the exit
// status is 1.
TEST(VorpexEndToEnd, BuildBelow94StopsAfterTheConfigurationWasLoaded) {
  KivraServer server("CN=Hub/O=Org", 93);
  server.AddService(server.AddGateway("Hub"), "sky.pager");
  auto gateway = server.StartGateway();
  EXPECT_EQ(gateway->WaitForExit(30), 1);  // a start that failed
  EXPECT_EQ(server.GatewayLines(),
            (Lines{kTitle, kNotice, kStarted, kLogCreated,
                   "VORPEX: Creating new message file: sky.box",
                   "VORPEX: Service sky.pager loaded",
                   "VORPEX: Pager Gateway requires Kivra Release 3 or higher",
                   "VORPEX: Service sky.pager unloaded",
                   "VORPEX: Logging daily statistics for sky.pager", kShutdown}));
}

TEST(VorpexEndToEnd, Build94Runs) {
  KivraServer server("CN=Hub/O=Org", 94);
  server.AddService(server.AddGateway("Hub"), "sky.pager");
  auto gateway = server.StartGateway();
  ASSERT_TRUE(server.WaitForLine("VORPEX: Service sky.pager loaded"));
  Sleep(1.5);
  EXPECT_TRUE(gateway->Running());
  EXPECT_EQ(gateway->Stop(), 0);
  EXPECT_EQ(server.GatewayLines(),
            (Lines{kTitle, kNotice, kStarted, kLogCreated,
                   "VORPEX: Creating new message file: sky.box",
                   "VORPEX: Service sky.pager loaded", "VORPEX: Service sky.pager unloaded",
                   "VORPEX: Logging daily statistics for sky.pager", kShutdown}));
}

// The server's common name, Hub, is cut from its full name for both the search and the message.
// Neither Alpha's document nor one carrying the full name may match. Nothing was loaded, so no
// unload or statistics lines follow.
TEST(VorpexEndToEnd, NoGatewayDocumentForThisServerIsReportedWithItsCommonName) {
  KivraServer server("CN=Hub/OU=Paging/O=Org");
  server.AddService(server.AddGateway("Alpha"), "alpha.pager");
  server.AddGateway("CN=Hub/OU=Paging/O=Org");  // the full name does not match
  auto gateway = server.StartGateway();
  EXPECT_EQ(gateway->WaitForExit(30), 1);  // a start that failed
  EXPECT_EQ(server.GatewayLines(),
            (Lines{kTitle, kNotice, kStarted,
                   "VORPEX: Pager Gateway configuration not found for server Hub in Names.Kvd.",
                   kShutdown}));
}

}  // namespace
}  // namespace gateway

// vorpex --check against servers made by `kivra setup`, and the extra texts
// and exit statuses of a start that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gateway/testing/e2e_support.h"

namespace gateway {
namespace {

using testing::KivraServer;
using testing::ToolResult;
using Lines = std::vector<std::string>;

// Splits at line feeds and keeps empty lines. A text that ends in a line feed gives one more,
// empty, line at the end, and an empty text gives a single empty line, so the exact lists below
// match only output without a closing line feed.
Lines LinesOf(const std::string& text) {
  Lines lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Takes the names directly in dir, without going into subdirectories. The set makes the comparison
// independent of the order in which the directory is read; a change inside an existing file does
// not show here.
std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The administrator as a person of the address book with a mail file.
void AddAdministrator(KivraServer& server) {
  // The broken-settings test misspells this name as Pat Admn to get the warning about an unknown
  // administrator.
  server.Kivra(
      {"doc", "create", "NAMES", "--form", "Person", "FullName=Pat Admin", "MailFile=admin.box"});
  server.Kivra({"mail", "send", "--from", "Pat Admin", "--to", "Pat Admin", "--subject", "hello",
                "--route"});
}

TEST(VorpexCheck, AGoodConfigurationPassesAndNothingIsChanged) {
  KivraServer server;
  AddAdministrator(server);
  const std::string gateway = server.AddGateway("Hub");
  // The modem trace is switched on so that its absence after the check means something; with the
  // setting off there would be no trace to look for.
  server.Kivra({"doc", "set", "NAMES", gateway, "PagerMDMDebug=YES"});
  const std::string service = server.AddService(gateway, "sky.pager");
  // Both snapshots are taken after the last set-up command, because those commands may themselves
  // add files or log lines, and the comparison is to show the work of the check alone.
  const std::set<std::string> before = Files(server.data());
  const std::string log = os::ReadFile(server.data() + "/kivra.log");

  ToolResult r = server.Vorpex({"--check"});
  EXPECT_EQ(r.exitStatus, 0);
  // The whole output is compared, so an extra line or another order fails the test too. Files that
  // do not exist yet give notes, which count neither as warnings nor as errors.
  EXPECT_EQ(LinesOf(r.output),
            (Lines{"Checking the Pager Gateway configuration of server Hub",
                   "note: gateway document " + gateway +
                       ": PageLog.kvd does not exist; the gateway would create it",
                   "note: service document " + service +
                       " (sky.pager): sky.box does not exist; the gateway would create it",
                   "The configuration would load: 0 warning(s)."}));
  // No page log, mail file or modem trace made, nothing logged or mailed.
  EXPECT_EQ(Files(server.data()), before);
  // The name set cannot show lines added to a log that was there before, so its contents are
  // compared as well.
  EXPECT_EQ(os::ReadFile(server.data() + "/kivra.log"), log);
}

TEST(VorpexCheck, EveryBrokenSettingIsNamedWithTheValueFoundAndTheValuesAllowed) {
  KivraServer server;
  AddAdministrator(server);
  const std::string gateway = server.AddGateway("Hub");
  // Each value breaks a different rule: COM123 has 6 characters where 5 are allowed, LOUD is not
  // in the list, Pat Admn is not in the address book, and PagerPol is not an item of the form. The
  // # sign is not part of the name that the messages show.
  server.Kivra({"doc", "set", "NAMES", gateway, "PagerPort=COM123", "PagerVolume=LOUD",
                "PagerAdmin=Pat Admn", "PagerPol#=5"});
  const std::string sky = server.AddService(gateway, "sky.pager");
  // 38400 is above the limit of 32767 and the password has 7 characters where 6 are allowed. The
  // phone number appears twice on purpose: emptied under its right name and set under a misspelt
  // one, which gives two separate warnings.
  server.Kivra({"doc", "set", "NAMES", sky, "PagerBaudVal#=38400", "PagerParity=odd2",
                "PagerPhone=", "PagerPhon=5551234", "PagerTAPPassword=1234567"});
  // Made without the form, and without PagerProtocol.
  const std::string metro = server.Kivra({"doc",
                                          "create",
                                          "NAMES",
                                          "--parent",
                                          gateway,
                                          "Type=PagerV1S",
                                          "PagerDomain=metro.pager",
                                          "PagerMailFile=metro.box",
                                          "PagerPhone=1",
                                          "PagerBaudVal#=1200",
                                          "PagerBitsVal#=8",
                                          "PagerStopBitsVal#=1",
                                          "PagerParity=NONE",
                                          "PagerTypeVal#=1",
                                          "PagerContentVal#=7",
                                          "PagerMessageLength#=240",
                                          "PagerMaxBlock#=250",
                                          "PagerBlocksPerCall#=10",
                                          "PagerMaxPINPerCall#=0",
                                          "PagerPersonOK=NO"});

  // Leaves the port unopened, so that the list below holds only what the settings themselves
  // cause.
  ToolResult r = server.Vorpex({"--check", "--no-port"});
  EXPECT_EQ(r.exitStatus, 1);
  const std::string g = "gateway document " + gateway + ": ";
  const std::string s = "service document " + sky + " (sky.pager): ";
  const std::string m = "service document " + metro + " (metro.pager): ";
  // The totals follow from the list: errors for port, volume, protocol, PINs per call, baud,
  // parity and password make 7; warnings for PagerPol, PagerAdmin, PagerPhone and PagerPhon make
  // 4. The metro lines come before the sky lines although sky was added first.
  EXPECT_EQ(LinesOf(r.output),
            (Lines{
                "Checking the Pager Gateway configuration of server Hub",
                "error: " + g + "PagerPort: \"COM123\" is longer than 5 characters",
                "error: " + g + "PagerVolume: \"LOUD\" is not one of OFF, LOW, MEDIUM, HIGH",
                "warning: " + g +
                    "PagerPol: not an item of the form \"Pager Gateway Settings\"; did you mean "
                    "PagerPoll?",
                "warning: " + g +
                    "PagerAdmin: \"Pat Admn\": No person named Pat Admn in the address book; "
                    "notices to the administrator would not be delivered",
                "note: " + g + "PageLog.kvd does not exist; the gateway would create it",
                "error: " + m + "PagerProtocol: missing; it must be present",
                "error: " + m + "PagerMaxPINPerCall: \"0\" is not a number from 1 to 32767, or -1",
                "warning: " + s + "PagerPhone: empty; it is required",
                "error: " + s + "PagerBaudVal: \"38400\" is not a number from 1 to 32767, or -1",
                "error: " + s + "PagerParity: \"odd2\" is not one of NONE, ODD, EVEN",
                "error: " + s + "PagerTAPPassword: \"1234567\" is longer than 6 characters",
                "warning: " + s +
                    "PagerPhon: not an item of the form \"Pager Svc Settings\"; did you mean "
                    "PagerPhone?",
                "The configuration would not load: 7 error(s), 4 warning(s).",
            }));
  // The check speaks through its output and exit status only; even with errors found, no gateway
  // line may get into the server's log.
  EXPECT_EQ(os::ReadFile(server.data() + "/kivra.log").find("VORPEX"), std::string::npos);
}

// A WCTP service has no port; its URL is checked instead, and its own item
// goes through the same table as the others.
TEST(VorpexCheck, AWctpServiceIsCheckedAsTheGatewayLoadsIt) {
  KivraServer server;
  AddAdministrator(server);
  const std::string gateway = server.AddGateway("Hub");
  const std::string service = server.AddService(gateway, "sky.pager");
  // Two faults at once: an ftp address where a WCTP URL is wanted, and a sender of 129 characters,
  // one more than the limit.
  server.Kivra({"doc", "set", "NAMES", service, "PagerProtocol=WCTP",
                "PagerPhone=ftp://carrier.example/wctp", "PagerSenderID=" + std::string(129, 's')});
  // Run without --no-port, since otherwise the missing port error at the end of the test would
  // prove nothing.
  ToolResult r = server.Vorpex({"--check"});
  EXPECT_EQ(r.exitStatus, 1);
  const std::string s = "service document " + service + " (sky.pager): ";
  // The line feeds on both sides tie the match to one whole line of the output.
  EXPECT_NE(r.output.find("\nerror: " + s + "PagerSenderID: \"" + std::string(129, 's') +
                          "\" is longer than 128 characters\n"),
            std::string::npos)
      << r.output;
  // With the sender corrected the URL is the fault left, and it alone must keep the status at 1.
  server.Kivra({"doc", "set", "NAMES", service, "PagerSenderID=Hub"});
  r = server.Vorpex({"--check"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.output.find("\nerror: " + s + "VORPEX: WCTP URL refused for sky.pager: "),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Error opening port."), std::string::npos) << r.output;
}

TEST(VorpexCheck, WhatStopsTheStartBeforeAnyDocumentIsTold) {
  // No gateway document is added and the build is 93, so two independent causes hold at once. Both
  // must be told in one run, which shows that the check does not stop at the first.
  KivraServer server("CN=Hub/O=Org", 93);
  ToolResult r = server.Vorpex({"--check"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(
      LinesOf(r.output),
      (Lines{"Checking the Pager Gateway configuration of server Hub",
             "error: VORPEX: Pager Gateway configuration not found for server Hub in "
             "Names.Kvd.",
             "error: VORPEX: Pager Gateway requires Kivra Release 3 or higher: Kivra build 93",
             "The configuration would not load: 2 error(s), 0 warning(s)."}));
}

// The port: the check opens it unless --no-port; the running gateway's line
// says which port, which device and why; both end with status 1.
TEST(VorpexCheck, APortThatCannotBeOpenedIsNamedWithItsDeviceAndTheCause) {
  KivraServer server;
  AddAdministrator(server);
  const std::string gateway = server.AddGateway("Hub");
  // COM9 keeps within the 5 characters allowed, so the setting itself passes and the fault shows
  // only when the device is opened.
  server.Kivra({"doc", "set", "NAMES", gateway, "PagerPort=COM9"});
  const std::string service = server.AddService(gateway, "sky.pager");
  // KIVRA_DEVICE_DIR has to be set by now, as a std::string cannot be made from a null pointer.
  const std::string device = std::string(std::getenv("KIVRA_DEVICE_DIR")) + "/COM9";
  const std::string cause =
      "Error opening port.: COM9 -> " + device + ": No such file or directory";

  ToolResult r = server.Vorpex({"--check"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.output.find("\nerror: service document " + service + " (sky.pager): " + cause + "\n"),
            std::string::npos)
      << r.output;
  // The same configuration passes once the port is left out, so the port was its only error.
  EXPECT_EQ(server.Vorpex({"--check", "--no-port"}).exitStatus, 0);

  auto running = server.StartGateway();
  EXPECT_EQ(running->WaitForExit(30), 1);
  // In the log the cause is a line of its own, without the document prefix that the check puts
  // before it.
  const Lines lines = server.GatewayLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), cause), lines.end());
}

TEST(VorpexCheck, AFormErrorLineSaysTheItemAndTheReason) {
  // One case for a value that is too long and one for a value outside its list. The reason is
  // worded as in the output of the check, as the PagerPort case shows.
  struct Case {
    std::string item, because;
  } const cases[] = {
      {"PagerPort=COM123", "PagerPort: \"COM123\" is longer than 5 characters"},
      {"PagerMDMDebug=maybe", "PagerMDMDebug: \"maybe\" is not one of NO, YES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    // A new server for each case, so the line found in the log cannot come from the case before.
    KivraServer server;
    const std::string gateway = server.AddGateway("Hub");
    server.Kivra({"doc", "set", "NAMES", gateway, c.item});
    server.AddService(gateway, "sky.pager");
    auto running = server.StartGateway();
    EXPECT_EQ(running->WaitForExit(30), 1);
    const Lines lines = server.GatewayLines();
    const std::string line = "VORPEX: Error reading Pager Gateway Form in Names.Kvd: " + c.because;
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end());
  }
}

}  // namespace
}  // namespace gateway

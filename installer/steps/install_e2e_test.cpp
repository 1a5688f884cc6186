// install run from the built kit against servers made by `kivra setup`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer/steps/install_e2e_support.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ModTime;
using testing::ProgramRun;
using testing::SetupServer;

const std::string kKit = KIVRA_KIT_DIR;
constexpr const char* kInstalled = "The Tarsk Kivra Pager Gateway was installed correctly";
constexpr const char* kNotInstalled = "The Gateway was not installed correctly";

struct Installed {
  const char* source;       // name in the kit
  const char* destination;  // "srv/..." or "data/..."
};
// The order matters: TranscriptOf builds the expected "Copying" and "To" lines from it, and they
// must appear in the same sequence. PageDoc.KVZ is listed under the name the transcript shows,
// although the file ends up as PageDoc.KVD.
const Installed kFiles[] = {
    {"$Vorpex.EXE", "srv/$Vorpex.EXE"},     {"PageForm.KVT", "data/PageForm.KVT"},
    {"PageMail.KVT", "data/PageMail.KVT"},  {"PageLog.KVT", "data/PageLog.KVT"},
    {"PageHelp.KVD", "data/PageHelp.KVD"},  {"PageDoc.KVZ", "data/PageDoc.KVZ"},
    {"Generic.TAP", "data/Generic.TAP"},    {"Att.TAP", "data/Att.TAP"},
    {"Microcom.TAP", "data/Microcom.TAP"},  {"Telebit.TAP", "data/Telebit.TAP"},
    {"ReadMe.1ST", "srv/ReadMe.1ST"},
};

// The data directory lies inside srv: "data/Att.TAP" becomes DIR/srv/data/Att.TAP, while
// "srv/ReadMe.1ST" becomes DIR/srv/ReadMe.1ST.
std::string Where(const SetupServer& server, const std::string& destination) {
  return server.dir() + "/" + (destination.starts_with("data/") ? "srv/" : "") + destination;
}

// Every expected line occurs in the transcript, in this order.
void ExpectLinesInOrder(const std::string& transcript, const std::vector<std::string>& expected) {
  std::vector<std::string> lines = Lines(transcript);
  // The position only moves forward. Other lines may stand between the expected ones, but each
  // must match a whole line.
  size_t at = 0;
  for (const std::string& want : expected) {
    while (at < lines.size() && lines[at] != want) ++at;
    // A fatal assertion leaves only this helper; the calling test carries on with its next check.
    ASSERT_LT(at, lines.size()) << "missing line \"" << want << "\" in:\n" << transcript;
    // Steps past the match, so a text expected twice must also occur twice.
    ++at;
  }
}

std::vector<std::string> TranscriptOf(const SetupServer& server) {
  std::vector<std::string> lines = {
      "*           Installation for Tarsk Kivra Pager Gateway Version 1.11           *",
      "Searching for Kivra/Pager Gateway files",
      "\tUsing path: " + kKit + "/",
      "Path to KIVRA.INI file" + std::string(38, ' '),
      "\t: " + server.srv(),
      "Path to Kivra DATA directory (for *.kvd, *.kvt, *.mdm, etc.)",
      "\t: " + server.data(),
      "Path to Kivra EXECUTABLES directory (for *.exe, *.dll, etc.)",
      "\t: " + server.srv(),
      "Starting file copy to destination directories",
  };
  for (const Installed& f : kFiles) {
    lines.push_back("Copying: " + kKit + "/" + f.source);
    lines.push_back("To     : " + Where(server, f.destination));
  }
  lines.push_back("Finished copying files to destination directories");
  lines.push_back("Updating Forms and Views in: Names.KVT");
  lines.push_back("gateway (VORPEX) as a server task.");
  lines.push_back(kInstalled);
  return lines;
}

// Installs three times on the same server: into a fresh one, over the first installation, and with
// every backup name taken.
TEST(InstallEndToEnd, InstallsTheKitKeepsBackupsAndStopsAtTheTenth) {
  SetupServer server;
  ProgramRun run = server.Install("n\nn\n");
  EXPECT_EQ(run.status, 0);
  ExpectLinesInOrder(run.out, TranscriptOf(server));
  // The ordered search allows further text after the last match, so the end of the output is
  // checked separately.
  EXPECT_TRUE(run.out.ends_with(std::string("\n") + kInstalled + "\n\n")) << run.out;
  EXPECT_EQ(run.out.find("Displaying contents of: "), std::string::npos);

  for (const Installed& f : kFiles) {
    // No file remains under this name to compare; the checks after the loop cover what became of
    // it.
    if (std::string(f.source) == "PageDoc.KVZ") continue;
    EXPECT_EQ(ModTime(Where(server, f.destination)), ModTime(kKit + "/" + f.source)) << f.source;
  }
  EXPECT_TRUE(fs::exists(server.data() + "/PageDoc.KVD"));
  EXPECT_FALSE(fs::exists(server.data() + "/PageDoc.KVZ"));
  EXPECT_TRUE((fs::status(server.srv() + "/$Vorpex.EXE").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);
  EXPECT_NE(server.Kivra({"design", "list", server.data() + "/PageDoc.KVD"}).find("Chapter"),
            std::string::npos);
  const std::string design = server.Kivra({"design", "list", server.data() + "/Names.KVT"});
  for (const char* name : {"Pager Gateway", "($PagerPerson)", "Pager Gateway Settings",
                           "Pager Svc Settings", "Pager Svc Settings (MobileComm)",
                           "Pager Svc Settings (PageMart)", "Pager Svc Settings (PageNet)",
                           "Pager Service Settings (Bravik)", "Pager Svc Settings (U.S. Paging)",
                           "Pager PIN Settings"}) {
    // The two spaces and the line feed pin the whole name; otherwise "Pager Svc Settings" would be
    // satisfied by "Pager Svc Settings (PageNet)".
    EXPECT_NE(design.find(std::string("  ") + name + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(server.Kivra({"ini", "get", "Servertasks"}), "ROUTER,VORPEX\n");

  run = server.Install("n\nn\n");
  EXPECT_TRUE(run.out.ends_with(std::string("\n") + kInstalled + "\n\n")) << run.out;
  // A backup has the last character of its name replaced by a digit: Att.TAP becomes Att.TA1.
  for (const char* backup : {"srv/$Vorpex.EX1", "data/PageForm.KV1", "data/Att.TA1",
                             "srv/ReadMe.1S1"}) {
    EXPECT_TRUE(fs::exists(Where(server, backup))) << backup;
  }
  // The second run finds VORPEX in the list and does not add it again.
  EXPECT_EQ(server.Kivra({"ini", "get", "Servertasks"}), "ROUTER,VORPEX\n");

  // The second run left $Vorpex.EX1; the copies EX2 to EX9 fill the remaining digits, so the next
  // run has no name left for its backup.
  for (char d = '2'; d <= '9'; ++d) {
    fs::copy_file(server.srv() + "/$Vorpex.EX1", server.srv() + "/$Vorpex.EX" + d);
  }
  run = server.Install("n\nn\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Too many backup files - maximum is 9.\n");
  EXPECT_TRUE(run.out.ends_with(
      "\n***ERROR***: Unable to install file in destination directory\n\n\n" +
      std::string(kNotInstalled) + "\n\n"))
      << run.out;
  // The failure comes at the first file, and the run must stop there without going on to the
  // second.
  EXPECT_EQ(run.out.find("Copying: " + kKit + "/PageForm.KVT"), std::string::npos);
}

TEST(InstallEndToEnd, AnswersSteerTheRun) {
  const std::string ask = "\tNEW Path:  [Default: ";
  struct Case {
    const char* name;
    // Everything typed in the run, in order. In the first case "n" declines the read-me, "y" asks
    // for a correction, three empty lines answer the three path questions and the last "n"
    // accepts. In the second, "abcde" is one key for each of five pauses; in the third, each
    // escape sequence counts as one key.
    std::string answers;
    std::vector<std::string> lines;
    bool installed;
  } cases[] = {
      {"no read-me, then yes to the correction", "n\ny\n\n\n\nn\n",
       {"Do you wish to correct this information?",
        "\tEnter (Y)es or (N)o: Path to KIVRA.INI file" + std::string(38, ' '), kInstalled},
       true},
      {"read-me shown", "y\nabcden\n", {"Displaying contents of: " + kKit + "/ReadMe.1ST",
                                       "Tarsk Kivra Pager Gateway, Version 1.11 - Release Notes",
                                       kInstalled},
       true},
      {"read-me paged with Page Down", "y\n\x1b[6~\x1b[6~\x1b[6~\x1b[6~\x1b[6~n\n",
       {"Tarsk Kivra Pager Gateway, Version 1.11 - Release Notes", kInstalled},
       true},
      {"third repeat", "x\nmaybe\n\n", {kNotInstalled}, false},
      {"end of input", "", {"***ERROR***: \tEnter (Y)es or (N)o: ", "", kNotInstalled}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupServer server;
    ProgramRun run = server.Install(c.answers);
    EXPECT_EQ(run.status, c.installed ? 0 : 1);
    // Input from a file is not echoed, so no line break follows a prompt. That is why some
    // expected lines hold the prompt and the next text together.
    ExpectLinesInOrder(run.out, c.lines);
    EXPECT_EQ(fs::exists(server.srv() + "/$Vorpex.EXE"), c.installed);
    // The case's name takes part in the test: one that starts with "read-me" must show the file,
    // and the others must not.
    EXPECT_EQ(run.out.find("Displaying contents of: ") != std::string::npos,
              std::string(c.name).starts_with("read-me"));
  }
}

TEST(InstallCommandLine, HelpVersionAndArgumentsItDoesNotTake) {
  struct Case {
    const char* arguments;
    int status;
    std::string out, err;
  } cases[] = {
      {"--help", 0, "Usage: install [--help | --version]\n", ""},
      {"--version", 0, "install 1.12\n", ""},
      {"--bogus", 2, "", "install: unknown option '--bogus' (try --help)\n"},
      {"extra", 2, "", "install: unexpected argument 'extra' (try --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Valid answers are supplied, so a dialogue started by mistake would run on and show up in the
    // output.
    ProgramRun run = testing::RunShell(testing::Quote(kKit + "/install.exe") + " " + c.arguments,
                                       "n\nn\n");
    EXPECT_EQ(run.status, c.status);
    // Only the beginning is compared, which leaves room for more text after the usage line.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out);
    // An empty expected text matches the beginning of anything, so the failing cases need this
    // stricter check.
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");  // the dialogue does not start
    }
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(InstallEndToEnd, AWorkstationIsRefused) {
  SetupServer server;
  // Without kserver.exe the directory no longer counts as a server, and install must refuse before
  // it copies anything.
  fs::remove(server.srv() + "/kserver.exe");
  ProgramRun run = server.Install("n\nn\n");
  EXPECT_EQ(run.status, 1);
  ExpectLinesInOrder(run.out, {"This IS NOT a Kivra Server", "\t: " + server.srv(),
                               "***ERROR***: Error obtaining Kivra Configuration", "",
                               kNotInstalled});
  EXPECT_FALSE(fs::exists(server.srv() + "/$Vorpex.EXE"));
}

}  // namespace
}  // namespace installer

/*
 * Checks the line parser on its own with a table of lines, and the loader with real files written
 * to a temporary data directory. The fixture supplies that directory and collects what is logged,
 * so a test can compare the status, the script and the messages together. One test forks, because
 * lowering the limit on open files would otherwise affect the whole test process.
 */
#include "gateway/transport/modem_script.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/messages.h"
#include "gateway/testing/transport_test_support.h"

namespace gateway {
namespace {

class ModemScriptTest : public testing::TransportTest {
 protected:
  // Binary mode keeps "\r\n" and "\n" exactly as the test wrote them.
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Takes the name by value, for tests that do not look at the extension added to it.
  uint16_t Load(std::string name) { return LoadScript(&name, &script_); }

  ModemScript script_;
};

TEST(ModemScriptLineTest, KeysValuesAndLimits) {
  struct Case {
    const char* label;
    std::string line;
    ModemLineResult result;
    // A null field means there is nothing to look up afterwards; a null value means the field only
    // has to be set.
    std::optional<std::string> ModemScript::*field;
    const char* value;
  };
  // "=" as the 80th character, and as the 81st.
  const std::string eqAt79 = std::string(70, ' ') + "ATTENTION=ATZ";
  const std::string eqAt80 = std::string(71, ' ') + "ATTENTION=ATZ";
  const Case cases[] = {
      {"plain", "ATTENTION=ATZ", ModemLineResult::kAssigned, &ModemScript::attention, "ATZ"},
      {"lower case, blanks", " auto Tone\tdial = ATDT", ModemLineResult::kAssigned,
       &ModemScript::autoToneDial, " ATDT"},
      {"slash in key", "rts/ctsenabled=AT&K3", ModemLineResult::kAssigned,
       &ModemScript::rtsCtsEnabled, "AT&K3"},
      {"value taken whole", "HANGUP=ATH0 = x ", ModemLineResult::kAssigned, &ModemScript::hangup,
       "ATH0 = x "},
      {"empty value", "ESCAPE=", ModemLineResult::kAssigned, &ModemScript::escape, ""},
      {"value of 81", "VOLUMELOW=" + std::string(81, 'L'), ModemLineResult::kAssigned,
       &ModemScript::volumeLow, nullptr},
      {"value of 82", "VOLUMELOW=" + std::string(82, 'L'), ModemLineResult::kTooLong, nullptr,
       nullptr},
      {"= at 79", eqAt79, ModemLineResult::kAssigned, &ModemScript::attention, "ATZ"},
      {"= at 80", eqAt80, ModemLineResult::kIgnored, nullptr, nullptr},
      {"no =", "ATTENTION ATZ", ModemLineResult::kIgnored, nullptr, nullptr},
      {"no keyword", "DIAL=ATDT", ModemLineResult::kIgnored, nullptr, nullptr},
      {"description", "Generic Hayes compatible modem", ModemLineResult::kIgnored, nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    ModemScript script;
    EXPECT_EQ(ModemScriptApplyLine(c.line, &script), c.result) << c.label;
    if (c.field != nullptr) {
      ASSERT_TRUE(script.*(c.field)) << c.label;
      if (c.value != nullptr) {
        EXPECT_EQ(*(script.*(c.field)), c.value) << c.label;
      }
    }
  }
  ModemScript script;
  // SETUP fills a list and not an optional field, so it does not fit the table. Here "=" stands at
  // index 75.
  EXPECT_EQ(ModemScriptApplyLine(std::string(70, ' ') + "SETUP=ATZ", &script),
            ModemLineResult::kAssigned);
}

TEST_F(ModemScriptTest, ReadsTheFileFromTheDataDirectory) {
  // The first line has no "=" and is passed over as a description.
  std::string text = "Test modem\r\nATTENTION=ATZ\r\n";
  // One line more than kModemSetupLimit, so ATS11 has to be dropped.
  for (int i = 1; i <= 11; ++i) text += "SETUP=ATS" + std::to_string(i) + "\r\n";
  // The dial command appears twice to show that the later one wins, and the missing line feed
  // tests the end of the file.
  text += "AUTOTONEDIAL=ATDP\nAutoToneDial=ATDT\nVOLUMEOFF=ATM0\nHANGUP=ATH0";  // no final LF
  Write("MODEM.TAP", text);

  // The file was written as MODEM.TAP, so the open has to find it despite the different letter
  // case.
  std::string name = "modem";
  ASSERT_EQ(LoadScript(&name, &script_), 0);
  EXPECT_EQ(name, "modem.TAP");
  EXPECT_EQ(script_.attention, "ATZ");
  ASSERT_EQ(script_.setupCount(), 10);
  EXPECT_EQ(script_.setup.front(), "ATS1");
  EXPECT_EQ(script_.setup.back(), "ATS10");
  EXPECT_EQ(script_.autoToneDial, "ATDT");
  EXPECT_EQ(script_.hangup, "ATH0");
  EXPECT_FALSE(script_.escape);
  // Neither the description nor the eleventh SETUP line causes a message.
  EXPECT_TRUE(logged().empty());

  ModemScriptFree(&script_);
  EXPECT_FALSE(script_.attention);
  EXPECT_EQ(script_.setupCount(), 0);
}

TEST_F(ModemScriptTest, NameWithAnExtensionIsUsedAsItStands) {
  Write("hayes.cmd", "AUTOTONEDIAL=ATDT\n");
  // A decoy that would be read if the extension were added to a name that already has one.
  Write("hayes.cmd.TAP", "AUTOTONEDIAL=wrong\n");
  std::string name = "hayes.cmd";
  ASSERT_EQ(LoadScript(&name, &script_), 0);
  EXPECT_EQ(name, "hayes.cmd");
  EXPECT_EQ(script_.autoToneDial, "ATDT");
}

TEST_F(ModemScriptTest, OverLongLinesAreRefusedAndTheRestIsRead) {
  // The first line has 306 characters and breaks the line limit. The second has 97, which is
  // within it, but its value of 90 is over the 81 allowed.
  Write("long.TAP", "SETUP=" + std::string(300, 'S') + "\nHANGUP=" + std::string(90, 'H') +
                        "\nAUTOTONEDIAL=ATDT\n");
  ASSERT_EQ(Load("long"), 0);
  // Nothing of the overlong line is stored, not even a shortened command.
  EXPECT_EQ(script_.setupCount(), 0);
  EXPECT_FALSE(script_.hangup);
  EXPECT_EQ(script_.autoToneDial, "ATDT");
  std::string path = dir_.string() + "/long.TAP";
  ASSERT_EQ(logged().size(), 2u);
  EXPECT_EQ(logged()[0].message, kMsgText);
  EXPECT_EQ(logged()[0].arg,
            "VORPEX: Modem file " + path + ", line 1: longer than 255 characters, line ignored");
  EXPECT_EQ(logged()[1].arg, "VORPEX: Modem file " + path +
                                 ", line 2: command longer than 81 characters, line ignored");
}

TEST_F(ModemScriptTest, MissingDialCommandIsReported) {
  Write("nodial.TAP", "ATTENTION=ATZ\n");
  // A file without a dial command loads with status 0; the message is the only sign of it.
  ASSERT_EQ(Load("nodial"), 0);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].arg,
            "VORPEX: Modem file " + dir_.string() +
                "/nodial.TAP has no AUTOTONEDIAL command; pages cannot be dialled");
}

TEST_F(ModemScriptTest, FailuresAreLoggedWithThePath) {
  // A directory that is not set and one that is empty are treated alike.
  SetDataDirectory(std::nullopt);
  EXPECT_EQ(Load("Generic"), kStatusReported);
  SetDataDirectory("");
  EXPECT_EQ(Load("Generic"), kStatusReported);
  ASSERT_EQ(logged().size(), 2u);
  EXPECT_EQ(logged()[0].message, kMsgNoDirectory);
  EXPECT_EQ(GatewayMessageText(logged()[0].message),
            "VORPEX: DIRECTORY not set in Kivra.Ini.  Use SET CONFIG DIRECTORY=Kivra Data "
            "Directory and then LOAD VORPEX.");

  SetDataDirectory(dir_.string());
  logged().clear();
  EXPECT_EQ(Load("Generic"), kStatusReported);
  // A missing directory gets a different message from a missing file.
  EXPECT_EQ(Load("nodir/Generic"), kStatusReported);
  // The name fills what the directory leaves of 101 characters; the slash and ".TAP" then bring
  // the path to 106.
  EXPECT_EQ(Load(std::string(101 - dir_.string().size(), 'n')), kStatusReported);
  ASSERT_EQ(logged().size(), 3u);
  EXPECT_EQ(logged()[0].message, kMsgModemFileNotFound);
  EXPECT_EQ(logged()[0].arg, dir_.string() + "/Generic.TAP");
  EXPECT_EQ(logged()[1].message, kMsgModemFilePathNotFound);
  EXPECT_EQ(logged()[2].message, kMsgModemFileInvalidParameter);

  // A file someone else holds locked is a share violation.
  Write("Busy.TAP", "AUTOTONEDIAL=ATDT\n");
  int held = ::open((dir_ / "Busy.TAP").c_str(), O_RDONLY);
  // A flock belongs to the open file and not to the process, so this descriptor blocks the loader
  // even within the same test.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  logged().clear();
  EXPECT_EQ(Load("Busy"), kStatusReported);
  ASSERT_EQ(logged().size(), 1u);
  EXPECT_EQ(logged()[0].message, kMsgModemFileShareViolation);
  ::close(held);
}

// The file is opened with the open-file limit raised to 255 where the
// system allows; a file beyond the hard limit is reported as such.
TEST_F(ModemScriptTest, TheOpenFileLimitIsRaisedAndAFileBeyondItIsReported) {
  Write("Generic.TAP", "AUTOTONEDIAL=ATDT\n");
  const int lowest = ::dup(0);  // the lowest free descriptor
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  // In a child, so that the limits stay as they were for the other tests.
  // Nothing of the fixture is touched there: the sanitizers' checks of it
  // need descriptors of their own.
  const std::optional<std::string> data = dataDirectory_;
  const std::string path = dir_.string() + "/Generic.TAP";
  // Loads the file in a child under a lowered limit and gives its exit code: 0 when the file was
  // read, 3 when the failure was reported as expected, 4 for anything else and 99 when the limit
  // could not be set.
  auto inChild = [&](bool hardToo) {
    pid_t child = ::fork();
    if (child == 0) {
      rlimit limit{};
      (void)::getrlimit(RLIMIT_NOFILE, &limit);
      // The limit is one above the highest descriptor allowed. All those below lowest are taken,
      // so the next open fails unless the limit is raised first.
      limit.rlim_cur = static_cast<rlim_t>(lowest);
      // The soft limit cannot go above the hard one, so lowering both leaves the loader no room to
      // raise it.
      if (hardToo) limit.rlim_max = limit.rlim_cur;
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(99);
      std::vector<std::pair<uint16_t, std::string>> logs;
      TransportLog log = [&logs](uint16_t message, uint16_t, std::string_view arg) {
        logs.emplace_back(message, std::string(arg));
      };
      std::string name = "Generic";
      ModemScript script;
      uint16_t status = ModemScriptLoad(&name, &script, data, log);
      // _exit leaves without running destructors or exit handlers, which belong to the parent's
      // test run.
      if (status == 0 && script.autoToneDial == "ATDT") ::_exit(0);
      bool reported = status == kStatusReported && logs.size() == 1 &&
                      logs[0].first == kMsgModemFileTooManyOpenFiles && logs[0].second == path;
      ::_exit(reported ? 3 : 4);  // not 1, which a sanitizer gives
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which matches neither expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(inChild(false), 0);  // raised: the file is read
  EXPECT_EQ(inChild(true), 3);   // no raising it: reported with the path
}

TEST_F(ModemScriptTest, KitFilesCarryEveryCommand) {
  SetDataDirectory(KIVRA_SOURCE_DIR "/kit");
  for (const char* kit : {"Generic", "Att", "Microcom", "Telebit"}) {
    // A new script for each file, so that a command missing from one is not covered by the one
    // before.
    ModemScript s;
    std::string name = kit;
    ASSERT_EQ(LoadScript(&name, &s), 0) << kit;
    // Lists the single-valued commands; SETUP is a list and is checked by its count below.
    for (auto field : {&ModemScript::attention, &ModemScript::volumeOff, &ModemScript::volumeLow,
                       &ModemScript::volumeMedium, &ModemScript::volumeHigh,
                       &ModemScript::rtsCtsEnabled, &ModemScript::autoDialSetup,
                       &ModemScript::autoToneDial, &ModemScript::escape, &ModemScript::hangup}) {
      EXPECT_TRUE(s.*field) << kit;
    }
    EXPECT_GE(s.setupCount(), 1) << kit;
  }
  // An empty log also shows that no line in these files was refused for its length.
  EXPECT_TRUE(logged().empty());
}

}  // namespace
}  // namespace gateway

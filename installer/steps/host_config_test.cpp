/*
 * Exercises discovery, the requirement checks and the path correction on a TestServer, whose bin
 * directory holds the ini file and programs and whose data directory holds the databases. The
 * tests share the install record that the step fills, and its state selects the step's branch:
 * empty paths lead to discovery, filled ones to the correction form. Running the step twice on one
 * server therefore tests the form, unless the record is reset in between. User input comes from a
 * FakeConsole, and the printed text is compared, mostly word for word.
 */
#include "installer/steps/host_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "installer/files/install_state.h"
#include "installer/steps/steps_test_support.h"
#include "os/console.h"
#include "os/fake_console.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::TestServer;

// The ini and program lines both name bin, because kivra.ini and kivra.exe lie there together.
std::string PathLines(const TestServer& server) {
  return "Path to KIVRA.INI file                                      \n\t: " + server.bin() +
         "\nPath to Kivra DATA directory (for *.kvd, *.kvt, *.mdm, etc.)\n\t: " + server.data() +
         "\nPath to Kivra EXECUTABLES directory (for *.exe, *.dll, etc.)\n\t: " + server.bin() +
         "\n";
}

// A null platform leaves out the platform check, so no note about executables can appear in the
// output.
int32_t RunStep() {
  return StepHostConfig(0, nullptr, sizeof(HostInstallInfo), &TheHostInstallInfo());
}

TEST(HostConfigTest, DiscoversAServerOnThePath) {
  TestServer server;
  CaptureStdout();
  EXPECT_EQ(RunStep(), 0);
  EXPECT_EQ(GetCapturedStdout(), PathLines(server));
  const HostInstallInfo& info = TheHostInstallInfo();
  EXPECT_EQ(std::string(info.iniDir), server.bin());
  EXPECT_EQ(std::string(info.dataDir), server.data());
  EXPECT_EQ(std::string(info.execDir), server.bin());
  EXPECT_EQ(info.isServer, 1);
  EXPECT_EQ(info.build, 166);
}

// Builds 92 and 93 stand on either side of the lowest accepted one. The complaints come before the
// paths, the server's first, and the paths are printed even when the step gives 283.
TEST(HostConfigTest, RequirementsNotMetAreNamed) {
  struct Case {
    bool server;
    int build;
    int32_t result;
    std::string lines;
  } cases[] = {
      {false, 166, 283, "This IS NOT a Kivra Server\n\n"},
      {true, 92, 283, "This IS NOT a Kivra V2 Configuration\n"},
      {false, 92, 283, "This IS NOT a Kivra Server\n\nThis IS NOT a Kivra V2 Configuration\n"},
      {true, 93, 0, ""},
  };
  for (const Case& c : cases) {
    TestServer server(c.server, c.build);
    CaptureStdout();
    EXPECT_EQ(RunStep(), c.result);
    EXPECT_EQ(GetCapturedStdout(), c.lines + PathLines(server));
  }
}

TEST(HostConfigTest, MissingFactsFailDiscovery) {
  {
    TestServer server;
    // The ini file is still found, but it has no Directory line, so discovery stops before looking
    // for kivra.exe.
    server.WriteIni({"ServerName=CN=Hub/O=Org"});
    CaptureStdout();
    EXPECT_EQ(RunStep(), 283);
    EXPECT_EQ(GetCapturedStdout(), "Unable to obtain Kivra.ini variable:: Directory [0]\n");
  }
  {
    TestServer server;
    // A program that is not found is no search error, so the step fails without a line of output.
    fs::remove(server.bin() + "/kivra.exe");
    CaptureStdout();
    EXPECT_EQ(RunStep(), 283);
    EXPECT_EQ(GetCapturedStdout(), "");
  }
  {
    TestServer server;
    // Discovery takes the Directory value unchecked; the missing directory shows when the
    // temporary database is tried there, hence a line that starts with "names.kvd".
    server.WriteIni({"Directory=" + server.root() + "/nowhere"});
    CaptureStdout();
    EXPECT_EQ(RunStep(), 283);
    EXPECT_EQ(GetCapturedStdout().rfind("names.kvd: ", 0), 0u);
  }
}

TEST(HostConfigTest, TheIniFileInTheCurrentDirectoryIsFound) {
  TestServer server;
  // bin on PATH has a kivra.ini too, so the expected directory shows that the current one is
  // searched first.
  fs::copy_file(server.bin() + "/kivra.ini", server.work() + "/kivra.ini");
  CaptureStdout();
  EXPECT_EQ(RunStep(), 0);
  GetCapturedStdout();
  EXPECT_EQ(std::string(TheHostInstallInfo().iniDir), server.work());
}

// KIVRA_INI holds a value for the lifetime of this object.
class ScopedIniVariable {
 public:
  // The 1 lets the value replace one that is already set.
  explicit ScopedIniVariable(const std::string& value) { ::setenv("KIVRA_INI", value.c_str(), 1); }
  ~ScopedIniVariable() { ::unsetenv("KIVRA_INI"); }
  // A copy's destructor would unset the variable while the first object still relies on it.
  ScopedIniVariable(const ScopedIniVariable&) = delete;
  ScopedIniVariable& operator=(const ScopedIniVariable&) = delete;
};

TEST(HostConfigTest, KivraIniWinsOverTheIniFilesOnThePath) {
  // The host reads the ini file that KIVRA_INI names; so does discovery,
  // though another kivra.ini lies in the current directory and on PATH.
  TestServer server;
  // This installation has its own data directory, so the expected dataDir proves which ini file
  // the host itself read, not just which one discovery reports.
  const std::string other = server.root() + "/other";
  fs::create_directories(other + "/data");
  std::ofstream(other + "/kivra.ini")
      << "[Kivra]\nDirectory=" << other << "/data\nKivraBuild=166\n";
  fs::copy_file(server.bin() + "/kivra.ini", server.work() + "/kivra.ini");
  // The relative name is resolved against the current directory, work, and keeps its "..". The
  // missing file gives 283 although two other ini files could be found, so there is no fallback.
  struct Case {
    std::string variable;
    int32_t result;
    std::string iniDir, dataDir;
  } cases[] = {
      {other + "/kivra.ini", 0, other, other + "/data"},
      {"../other/kivra.ini", 0, server.work() + "/../other", other + "/data"},
      {other + "/missing.ini", 283, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    ScopedIniVariable variable(c.variable);
    // The cases share one server, and paths left by the case before would lead the step into the
    // correction form.
    ResetInstallState();
    CaptureStdout();
    EXPECT_EQ(RunStep(), c.result);
    std::string out = GetCapturedStdout();
    if (c.result != 0) {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(std::string(TheHostInstallInfo().iniDir), c.iniDir);
    EXPECT_EQ(std::string(TheHostInstallInfo().dataDir), c.dataDir);
  }
}

// GWTMP1 and GWTMP2 are taken, so the build must be read through GWTMP3, which has to be gone
// afterwards along with its journal.
TEST(HostConfigTest, TheBuildIsReadThroughAFreeTemporaryDatabase) {
  TestServer server(true, 107);
  // Taken names: a file, and a link to nothing, which the database would
  // be created through.
  std::ofstream(server.data() + "/GWTMP1.KVD") << "someone else's";
  fs::create_symlink(server.root() + "/planted.KVD", server.data() + "/GWTMP2.KVD");
  uint16_t build = 0;
  EXPECT_EQ(ReadHostBuild(server.data().c_str(), &build), 0);
  EXPECT_EQ(build, 107);
  EXPECT_TRUE(fs::exists(server.data() + "/GWTMP1.KVD"));
  EXPECT_TRUE(fs::is_symlink(server.data() + "/GWTMP2.KVD"));
  // Had the link passed for a free name, the database would have been created at its target.
  EXPECT_FALSE(fs::exists(server.root() + "/planted.KVD"));
  for (const char* left : {"/GWTMP3.KVD", "/GWTMP3.KVD-journal"}) {
    EXPECT_FALSE(fs::exists(server.data() + left)) << left;
  }
}

TEST(HostConfigTest, TheCorrectionFormAsksForEachPath) {
  TestServer server;
  CaptureStdout();
  // This first run fills the paths; without them the second would discover again and ask nothing.
  ASSERT_EQ(RunStep(), 0);
  GetCapturedStdout();
  fs::create_directories(server.root() + "/other");
  const std::string other = server.root() + "/other";
  // Four lines answer three questions: the empty first keeps the ini directory, the missing
  // directory is a miss for the data path, the next line replaces that path, and the empty last
  // keeps the program directory.
  os::FakeConsole console("\n" + server.root() + "/missing\n" + other + "\n\n");
  os::ScopedConsole scoped(console);
  CaptureStdout();
  EXPECT_EQ(RunStep(), 0);
  const std::string ask = "\tNEW Path:  [Default: ";
  EXPECT_EQ(GetCapturedStdout(),
            "Path to KIVRA.INI file                                      \n\t: " + server.bin() +
                "\n" + ask + server.bin() + "] " +
                "Path to Kivra DATA directory (for *.kvd, *.kvt, *.mdm, etc.)\n\t: " +
                server.data() + "\n" + ask + server.data() + "] Directory \"" + server.root() +
                "/missing\" NOT FOUND\n" + ask + server.data() + "] " +
                "Path to Kivra EXECUTABLES directory (for *.exe, *.dll, etc.)\n\t: " +
                server.bin() + "\n" + ask + server.bin() + "] ");
  EXPECT_EQ(std::string(TheHostInstallInfo().dataDir), other);
  EXPECT_EQ(std::string(TheHostInstallInfo().iniDir), server.bin());
}

TEST(HostConfigTest, ThreeMissesEndTheCorrection) {
  TestServer server;
  os::FakeConsole console("/no/1\n/no/2\n/no/3\n");
  os::ScopedConsole scoped(console);
  // 260 characters and the NUL, which fits the largest max that AskDirectory accepts; 261 is
  // refused below.
  char out[261];
  CaptureStdout();
  EXPECT_EQ(AskDirectory(0, nullptr, 260, out), 284);
  EXPECT_EQ(GetCapturedStdout(),
            "\tNEW Path: Directory \"/no/1\" NOT FOUND\n\tNEW Path: Directory \"/no/2\" NOT "
            "FOUND\n\tNEW Path: Directory \"/no/3\" NOT FOUND\n");
  EXPECT_EQ(AskDirectory(0, nullptr, 261, out), 299);
  EXPECT_EQ(AskDirectory(0, nullptr, 260, nullptr), 299);

  HostInstallInfo& info = TheHostInstallInfo();
  // One filled path is enough to select the correction form. Each of the three empty answers takes
  // this missing directory as the default, so the question fails with 284, which the step turns
  // into 283.
  std::snprintf(info.iniDir, sizeof info.iniDir, "%s", "/no/such/dir");
  os::FakeConsole empty("\n\n\n");
  os::ScopedConsole scopedEmpty(empty);
  CaptureStdout();
  EXPECT_EQ(RunStep(), 283);
  GetCapturedStdout();
}

TEST(HostConfigTest, PlatformNamesAreChecked) {
  TestServer server;
  CaptureStdout();
  // The first three calls are refused before discovery starts, so they print nothing and leave the
  // paths empty for the fourth.
  EXPECT_EQ(StepHostConfig(3, "DOS", sizeof(HostInstallInfo), &TheHostInstallInfo()), 577);
  EXPECT_EQ(StepHostConfig(0, nullptr, 10, &TheHostInstallInfo()), 299);
  EXPECT_EQ(StepHostConfig(0, nullptr, sizeof(HostInstallInfo), nullptr), 299);
  EXPECT_EQ(StepHostConfig(3, "WIN", sizeof(HostInstallInfo), &TheHostInstallInfo()), 0);
  EXPECT_EQ(GetCapturedStdout(),
            PathLines(server) +
                "\nNote: The Kivra EXECUTABLES directory found does not contain the \n"
                "      WINDOWS executable files.\n");
  // The lower-case file answers the search for "$DBKIVRA.DLL", so file names match in either case,
  // while the platform name "os2" does not pass for "OS2".
  std::ofstream(server.bin() + "/$dbkivra.dll") << "";
  uint16_t status = 0;
  EXPECT_EQ(CheckPlatformFiles("OS2", TheHostInstallInfo(), &status), 1);
  EXPECT_EQ(CheckPlatformFiles("os2", TheHostInstallInfo(), &status), 577);
}

}  // namespace
}  // namespace installer

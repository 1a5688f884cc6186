#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "host/host.h"
#include "host/test_support.h"

namespace host {
namespace {

TEST(IniTest, SetRewritesOneLineAndKeepsTheOthers) {
  TempInstallation inst;
  os::WriteFile(inst.ini(), "[Kivra]\n; the administrator's note\nDirectory=" + inst.data() +
                                "\nSERVERTASKS=Router\nKeepMe = yes\n");
  ASSERT_EQ(HostSetIniString("ServerTasks", "ROUTER,VORPEX"), 0);
  ASSERT_EQ(HostSetIniString("NewOne", "1"), 0);
  EXPECT_EQ(os::ReadFile(inst.ini()),
            "[Kivra]\n; the administrator's note\nDirectory=" + inst.data() +
                "\nSERVERTASKS=ROUTER,VORPEX\nKeepMe = yes\nNewOne=1\n");
  char value[150];
  EXPECT_EQ(HostGetIniString("servertasks", value, sizeof value), 13);
  EXPECT_STREQ(value, "ROUTER,VORPEX");
  EXPECT_EQ(HostGetIniString("keepme", value, sizeof value), 4);
  EXPECT_STREQ(value, " yes");
  // No temporary file is left beside the ini file.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(inst.dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(IniTest, ReadingLimitsAndRefusals) {
  TempInstallation inst("Empty=\nLong=abcdefghij\n");
  char value[5] = "xxxx";
  EXPECT_EQ(HostGetIniString("Missing", value, sizeof value), 0);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(HostGetIniString("Empty", value, sizeof value), 0);
  EXPECT_EQ(HostGetIniString("Long", value, sizeof value), 4);
  EXPECT_STREQ(value, "abcd");
  std::string before = os::ReadFile(inst.ini());
  EXPECT_EQ(HostSetIniString("Bad", "two\nlines"), kHostErrBadArgument);
  EXPECT_EQ(HostSetIniString("A=B", "x"), kHostErrBadArgument);
  EXPECT_EQ(os::ReadFile(inst.ini()), before);
}

TEST(IniTest, NoIniFile) {
  TempInstallation inst;
  std::string missing = inst.dir() + "/none/kivra.ini";
  setenv("KIVRA_INI", missing.c_str(), 1);
  char value[10];
  EXPECT_EQ(HostGetIniString("Directory", value, sizeof value), 0);
  char name[82];
  EXPECT_EQ(HostGetServerName(name, sizeof name), kHostErrNoIni);
  EXPECT_EQ(HostSetIniString("A", "b"), kHostErrIo);
}

TEST(IniTest, ServerNameAndBuildNumber) {
  struct Case {
    const char* label;
    const char* line;
    uint16_t build;
  } cases[] = {
      {"default", "", kHostDefaultBuild},
      {"older build", "KivraBuild=93\n", 93},
      {"gateway minimum", "KivraBuild= 94 \n", 94},
      {"not a number", "KivraBuild=9x\n", kHostDefaultBuild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempInstallation inst(c.line);
    ASSERT_EQ(HostCreateDatabase("build", kHostDatabaseClass, 0), 0);
    HostHandle db = 0;
    ASSERT_EQ(HostOpenDatabase("build", &db), 0);
    uint16_t build = 0;
    EXPECT_EQ(HostGetBuildNumber(db, &build), 0);
    EXPECT_EQ(build, c.build);
    char name[82];
    EXPECT_EQ(HostGetServerName(name, sizeof name), 0);
    EXPECT_STREQ(name, "CN=Hub/O=Org");
  }
}

}  // namespace
}  // namespace host

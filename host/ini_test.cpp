/*
 * Runs the ini operations against real files in a fresh installation per test, checking returned
 * values and, after writes, the file's text. Look-ups go through a cache held by the process, so
 * the order of steps matters: a look-up can leave an entry that the next change must make stale.
 * Short buffers, refused arguments, a missing file, the server name and the build number are
 * covered too.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>

#include "host/host.h"
#include "host/test_support.h"

namespace host {
namespace {

TEST(IniTest, SetRewritesOneLineAndKeepsTheOthers) {
  TempInstallation inst;
  os::WriteFile(inst.ini(), "[Kivra]\n; the administrator's note\nDirectory=" + inst.data() +
                                "\nSERVERTASKS=Router\nKeepMe = yes\n");
  // The name matches the line SERVERTASKS ignoring case, and the file's own spelling is kept.
  ASSERT_EQ(HostSetIniString("ServerTasks", "ROUTER,VORPEX"), 0);
  ASSERT_EQ(HostSetIniString("NewOne", "1"), 0);
  EXPECT_EQ(os::ReadFile(inst.ini()),
            "[Kivra]\n; the administrator's note\nDirectory=" + inst.data() +
                "\nSERVERTASKS=ROUTER,VORPEX\nKeepMe = yes\nNewOne=1\n");
  char value[150];
  EXPECT_EQ(HostGetIniString("servertasks", value, sizeof value), 13);
  EXPECT_STREQ(value, "ROUTER,VORPEX");
  EXPECT_EQ(HostGetIniString("keepme", value, sizeof value), 4);
  // The value starts right after "=", so its leading blank is kept and counted, while blanks
  // around the name are dropped.
  EXPECT_STREQ(value, " yes");
  // No temporary file is left beside the ini file.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(inst.dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// The file is kept in memory between look-ups; whoever changes it, and
// however, the next look-up sees the change.
TEST(IniTest, ChangesByAnyWriterAreSeenAtTheNextLookUp) {
  TempInstallation inst;
  auto value = [] {
    char text[64];
    HostGetIniString("A", text, sizeof text);
    return std::string(text);
  };
  auto rewrite = [&](std::string_view a) {
    os::WriteFile(inst.ini(), "Directory=" + inst.data() + "\nA=" + std::string(a) + "\n");
  };
  auto age = [&] {  // as if written an hour ago
    timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, inst.ini().c_str(), times, 0), 0);
  };
  ASSERT_EQ(HostSetIniString("A", "1"), 0);
  EXPECT_EQ(value(), "1");
  rewrite("2");  // in place, the same size, at once
  EXPECT_EQ(value(), "2");
  rewrite("3");
  // The old times let the next look-up mark its copy as settled, so the rewrite after it tests the
  // comparison of size and times, not the forced re-read.
  age();
  EXPECT_EQ(value(), "3");
  rewrite("33");  // a longer text under the same old times
  age();
  EXPECT_EQ(value(), "33");
  pid_t pid = fork();
  // _exit ends the child without running the test's destructors. The child clears just its own
  // cache, so the parent must notice the renamed file by itself.
  if (pid == 0) _exit(HostSetIniString("A", "4") == 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(value(), "4");
  ASSERT_EQ(unlink(inst.ini().c_str()), 0);
  EXPECT_EQ(value(), "");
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
  // Written out, this line would read back as A with the value "B=x", so a name holding "=" is
  // refused.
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
  // The path in KIVRA_INI is taken unchecked, so the write gets as far as making its temporary
  // file, which fails in the absent directory.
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
  // Blanks around 94 are accepted, but "9x" is not read as 9: it gives the default.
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

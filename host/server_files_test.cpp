// The files and directories the host writes for the server: their modes,
// whatever the umask, and links planted at their names.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/internal/status.h"
#include "host/test_support.h"

namespace host {
namespace {

unsigned Mode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// Sets the umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST(ServerFilesTest, FilesAre0640AndDirectories0750WhateverTheUmask) {
  for (mode_t mask : {000, 022, 077}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempInstallation inst;
    ScopedUmask scoped(mask);
    ASSERT_EQ(HostCreateDatabase("names.kvd", kHostDatabaseClass, 0), 0);
    ASSERT_EQ(HostLogText("a line"), 0);
    HostHandle line = 0;
    ASSERT_EQ(HostCreateStatusLine("Pager Gateway", &line), 0);
    ASSERT_EQ(HostSetIniString("Servertasks", "Router"), 0);
    EXPECT_EQ(Mode(inst.DataPath("names.kvd")), 0640u);
    EXPECT_EQ(Mode(inst.DataPath("kivra.log")), 0640u);
    EXPECT_EQ(Mode(inst.ini()), 0640u);
    EXPECT_EQ(Mode(inst.DataPath(".tasks")), 0750u);
    size_t statusFiles = 0;
    for (const auto& e : std::filesystem::directory_iterator(inst.DataPath(".tasks"))) {
      EXPECT_EQ(Mode(e.path()), 0640u) << e.path();
      ++statusFiles;
    }
    EXPECT_EQ(statusFiles, 1u);  // no temporary file left behind
    EXPECT_EQ(HostDeleteStatusLine(line), 0);

    // SQLite's journal, seen in the middle of a write.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(inst.DataPath("names.kvd").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN; INSERT INTO meta(key, value) VALUES('k', 'v');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(Mode(inst.DataPath("names.kvd-journal")), 0640u);
    EXPECT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
}

// A link planted at a name the host writes: the write fails or replaces the
// link, and what the link points at stays as it was.
TEST(ServerFilesTest, LinksPlantedAtTheServersFilesAreNeverWrittenThrough) {
  TempInstallation inst;
  const std::string victim = inst.dir() + "/victim";
  auto plant = [&](const std::string& at) {
    os::WriteFile(victim, "keep");
    std::filesystem::remove(at);
    std::filesystem::create_symlink(victim, at);
  };

  plant(inst.DataPath("kivra.log"));
  EXPECT_EQ(HostLogText("a line"), kHostErrIo);
  EXPECT_EQ(os::ReadFile(victim), "keep");

  plant(inst.DataPath("names.kvd"));
  EXPECT_EQ(HostCreateDatabase("names.kvd", kHostDatabaseClass, 0), kHostErrFileExists);
  EXPECT_EQ(os::ReadFile(victim), "keep");
  std::filesystem::remove(inst.DataPath("names.kvd"));

  // The status file, at its final and at its former temporary name.
  HostHandle line = 0;
  ASSERT_EQ(HostCreateStatusLine("Pager Gateway", &line), 0);
  const std::string file = inst.DataPath(".tasks/" + std::to_string(getpid()) + "-" +
                                         std::to_string(line) + ".task");
  ASSERT_TRUE(std::filesystem::exists(file));
  for (const std::string& at : {file + ".tmp", file}) {
    plant(at);
    ASSERT_EQ(HostSetStatusText(line, "Idle"), 0);
    EXPECT_EQ(os::ReadFile(victim), "keep") << at;
  }
  EXPECT_FALSE(std::filesystem::is_symlink(file));
  EXPECT_EQ(ReadStatusLines(inst.data()).at(0).text, "Idle");
  EXPECT_EQ(HostDeleteStatusLine(line), 0);

  // A link in place of the status directory: the line stays in memory.
  const std::string elsewhere = inst.dir() + "/elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::remove_all(inst.DataPath(".tasks"));
  std::filesystem::create_directory_symlink(elsewhere, inst.DataPath(".tasks"));
  ASSERT_EQ(HostCreateStatusLine("Pager Gateway", &line), 0);
  ASSERT_EQ(HostSetStatusText(line, "Idle"), 0);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(HostDeleteStatusLine(line), 0);

  // SQLite does not follow a link at a journal's name either.
  ASSERT_EQ(HostCreateDatabase("mail.box", kHostDatabaseClass, 0), 0);
  std::filesystem::create_symlink(inst.dir() + "/journal", inst.DataPath("mail.box-journal"));
  HostHandle db = 0;
  ASSERT_EQ(HostOpenDatabase("mail.box", &db), 0);
  EXPECT_NE(HostSetDatabaseHeader(db, "Mailbox"), 0);
  EXPECT_EQ(HostCloseDatabase(db), 0);
  EXPECT_FALSE(std::filesystem::exists(inst.dir() + "/journal"));
}

}  // namespace
}  // namespace host

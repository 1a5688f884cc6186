/*
 * Runs the install step, the copy functions and the backup naming on real files in a temporary
 * directory and checks results, contents, modes, time stamps and leftover names. A fixture builds
 * a tree of source and target directories and points the process-wide install state at it, so a
 * test writes files, installs an entry and reads the tree back. Standard output is captured around
 * installs because the install step prints there. Failures are provoked with used-up backup names,
 * links, a file size limit and a source that is not in compressed format. The extension rule is
 * tested alone, without files.
 */
#include "installer/files/gw_install.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "comp/compapi.h"
#include "installer/files/install_state.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// Each test gets its own tree: disk is the installation source, exec, data and ini are the
// targets. The install state outlives a test, so it is reset both before and after one.
class GWInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gw_install_XXXXXX";
    // mkdtemp fills in the X characters in place, so pattern must be a writable array. ASSERT
    // leaves SetUp on failure, before any directory is made from an empty dir_.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/disk");
    fs::create_directories(dir_ + "/exec");
    fs::create_directories(dir_ + "/data");
    fs::create_directories(dir_ + "/ini");
    ResetInstallState();
    HostInstallInfo& info = TheHostInstallInfo();
    // The exec and ini directories are given without a trailing separator, the data and source
    // directories with one; the expected outputs below have exactly one separator in either case.
    std::snprintf(info.execDir, sizeof info.execDir, "%s/exec", dir_.c_str());
    std::snprintf(info.dataDir, sizeof info.dataDir, "%s/data/", dir_.c_str());
    std::snprintf(info.iniDir, sizeof info.iniDir, "%s/ini", dir_.c_str());
    std::snprintf(InstallSourceDirectory(), kPathBufferSize, "%s/disk/", dir_.c_str());
  }
  void TearDown() override {
    ResetInstallState();
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }
  // The temporary stream is closed at the end of its statement, and only then is the stamp set,
  // since a later write would change it again. The fixed default lies in the past, so a copied
  // stamp can't be mistaken for the time of the test run.
  void Write(const std::string& name, const std::string& bytes, time_t stamp = 1000000000) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    fs::last_write_time(Path(name), fs::file_time_type::clock::from_sys(
                                         std::chrono::system_clock::from_time_t(stamp)));
  }
  // A file that can't be opened reads as "", so comparing with a non-empty text also proves that
  // the file exists.
  std::string Read(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  time_t Stamp(const std::string& name) {
    // Zeroed first, so that a failed stat, which EXPECT reports without stopping, gives 0 and not
    // a random value. stat follows links: the answer is about the target.
    struct stat st{};
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0) << name;
    return st.st_mtime;
  }
  mode_t Mode(const std::string& name) {
    struct stat st{};
    EXPECT_EQ(::stat(Path(name).c_str(), &st), 0) << name;
    return st.st_mode & 0777;
  }
  // Passes the entry's true length, 13 for "1,$Vorpex.EXE", so the length check can't be what
  // fails; tests of that check call GWInstallFile directly.
  int32_t Install(const char* entry, const char* compressed = nullptr) {
    return GWInstallFile(static_cast<uint16_t>(std::strlen(entry)), entry, 0, compressed);
  }

  std::string dir_;
};

TEST_F(GWInstallTest, InstallsIntoTheDirectoryOfItsCodeAndKeepsABackupOfTheOldFile) {
  // Stamp and mode differ from what the old file in exec has, so the checks below show that both
  // came from the source.
  Write("disk/$Vorpex.EXE", "new program", 1200000000);
  ::chmod(Path("disk/$Vorpex.EXE").c_str(), 0755);
  Write("exec/$Vorpex.EXE", "old program");

  testing::internal::CaptureStdout();
  EXPECT_EQ(Install("1,$Vorpex.EXE"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            dir_ + "/disk/$Vorpex.EXE\nTo     : " + dir_ + "/exec/$Vorpex.EXE\n");
  EXPECT_EQ(Read("exec/$Vorpex.EXE"), "new program");
  EXPECT_EQ(Stamp("exec/$Vorpex.EXE"), 1200000000);
  EXPECT_EQ(Mode("exec/$Vorpex.EXE"), 0755u);
  // The third character of EXE is no digit and becomes "1", hence EX1.
  EXPECT_EQ(Read("exec/$Vorpex.EX1"), "old program");

  Write("disk/ReadMe.1ST", "notes");
  Write("disk/PageMail.KVT", "template");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Install("3,ReadMe.1ST"), 0);
  EXPECT_EQ(Install("2,PageMail.KVT"), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Read("ini/ReadMe.1ST"), "notes");
  EXPECT_EQ(Read("data/PageMail.KVT"), "template");
}

TEST_F(GWInstallTest, ATenthInstallOverNineBackupsFailsAndLeavesTheOldFile) {
  Write("disk/Att.TAP", "new");
  Write("data/Att.TAP", "current");
  // Takes TA1 to TA9, every backup name that TAP can lead to, so the install must give up before
  // it touches the current file.
  for (char d = '1'; d <= '9'; ++d) Write(std::string("data/Att.TA") + d, "backup");

  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Install("2,Att.TAP"), 289);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too many backup files - maximum is 9.\n");
  EXPECT_EQ(Read("data/Att.TAP"), "current");
}

TEST_F(GWInstallTest, ADanglingLinkAtTheDestinationOrBackupNameIsNoFile) {
  struct Case {
    const char* link;      // where a link to nothing lies
    const char* existing;  // an installed file, or nullptr
    const char* backup;    // where its old content must go, or nullptr
  } cases[] = {
      {"data/Att.TAP", nullptr, nullptr},
      {"data/Att.TA1", "data/Att.TAP", "data/Att.TA1"},
  };
  // In the first case the link lies where the new file goes; in the second it lies at the first
  // backup name, TA1, which must still count as free and receive the old content.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Starts each case with an empty data directory, so that no link or backup of the case before
    // changes which backup name is free.
    fs::remove_all(Path("data"));
    fs::create_directories(Path("data"));
    Write("disk/Att.TAP", "new");
    if (c.existing != nullptr) Write(c.existing, "old");
    fs::create_symlink(Path("gone/nothing"), Path(c.link));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Install("2,Att.TAP"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Read("data/Att.TAP"), "new");
    EXPECT_FALSE(fs::is_symlink(Path("data/Att.TAP")));
    if (c.backup != nullptr) {
      EXPECT_EQ(Read(c.backup), "old");
    }
  }
}

// Files may grow to `bytes` while it lives: a write beyond fails (EFBIG)
// as it would on a full disk.
class FileSizeLimit {
 public:
  // A write beyond the limit raises SIGXFSZ, which by default ends the process; only with the
  // signal ignored does the write return EFBIG. Just the soft limit is lowered, so the destructor
  // may raise it again without privileges. The limit holds for the whole process, the file behind
  // captured output included.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back before the signal handler, so there is no moment in which a long write
  // could end the process.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  // A copy would restore the limit a second time, when its own life ends.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

TEST_F(GWInstallTest, AFailedInstallLeavesTheInstalledFileInPlace) {
  struct Case {
    const char* name;
    std::string source;  // "" for a kit that lacks the file
    bool limited;        // writes fail after 4096 bytes
  } cases[] = {
      {"the kit lacks the file", "", false},
      {"the copy fails after the backup", std::string(3 * kCopyBufferMax, 'n'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path("data"));
    fs::create_directories(Path("data"));
    fs::remove(Path("disk/Att.TAP"));
    // An empty source stands for a missing file. The other case has 3 * 8192 = 24576 bytes, well
    // over the 4096 allowed, so the copy breaks off after the installed file has already been
    // renamed to TA1.
    if (!c.source.empty()) Write("disk/Att.TAP", c.source);
    Write("data/Att.TAP", "installed", 1100000000);
    ::chmod(Path("data/Att.TAP").c_str(), 0644);

    testing::internal::CaptureStdout();
    {
      // The optional sets the limit for the one case that needs it, and the block lifts it before
      // the results are read back.
      std::optional<FileSizeLimit> limit;
      if (c.limited) limit.emplace(4096);
      EXPECT_EQ(Install("2,Att.TAP"), 289);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Read("data/Att.TAP"), "installed");
    // Mode and stamp show that the old file itself got its name back by a rename; the missing TA1
    // shows that no second copy stayed behind.
    EXPECT_EQ(Mode("data/Att.TAP"), 0644u);
    EXPECT_EQ(Stamp("data/Att.TAP"), 1100000000);
    EXPECT_FALSE(fs::exists(Path("data/Att.TA1")));
  }
  // The engine alone leaves no empty file for a source it cannot read.
  uint16_t error = 0;
  EXPECT_EQ(GWCopyFileData(Path("disk/none").c_str(), Path("data/new").c_str(), 1, &error), -1);
  EXPECT_EQ(error, 2);
  EXPECT_FALSE(fs::exists(Path("data/new")));
}

TEST_F(GWInstallTest, EntriesThatInstallNothing) {
  // One capture spans all five calls, so the empty output proves that none of them got as far as
  // naming a source and a destination.
  testing::internal::CaptureStdout();
  EXPECT_EQ(Install("0,Anything.EXE"), 0);
  // The first call states length 5 for a text of 13 characters, the second has no entry at all.
  // "2," further down has the right length and a known code, but no name.
  EXPECT_EQ(GWInstallFile(5, "1,$Vorpex.EXE", 0, nullptr), 299);
  EXPECT_EQ(GWInstallFile(2, nullptr, 0, nullptr), 299);
  EXPECT_EQ(Install("7,Odd.TAP"), 299);
  EXPECT_EQ(Install("2,"), 299);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  // The missing stored name is noticed before the source and destination are printed, so this
  // message is the whole output.
  EXPECT_EQ(Install("6,PageDoc.KVD"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "GWInstallFile(). fDecompress and !pDataOut\n");
  EXPECT_TRUE(fs::is_empty(Path("data")));
}

TEST_F(GWInstallTest, ACompressedEntryLeavesOnlyTheExpandedFile) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "Pager documentation line " + std::to_string(i) + "\n";
  Write("plain.KVD", text);
  // Takes what the compressor prints, which keeps the test log short; tmpfile deletes the file
  // when it is closed.
  std::FILE* sink = std::tmpfile();
  ASSERT_EQ(comp::GwcompRun(Path("plain.KVD").c_str(), Path("disk/PageDoc.KVZ").c_str(),
                            "COMPRESS", sink, sink),
            0);
  std::fclose(sink);
  Write("data/PageDoc.KVD", "an older expansion");

  testing::internal::CaptureStdout();
  EXPECT_EQ(Install("6,PageDoc.KVD", "PageDoc.KVZ"), 0);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 looks only at the start, so this is a prefix test: what the expansion
  // prints after it is left open here.
  EXPECT_EQ(out.rfind(dir_ + "/disk/PageDoc.KVZ\nTo     : " + dir_ + "/data/PageDoc.KVZ\n", 0), 0u)
      << out;
  EXPECT_EQ(Read("data/PageDoc.KVD"), text);
  EXPECT_FALSE(fs::exists(Path("data/PageDoc.KVZ")));
  // KVD and KVZ both lead to KV1 as first backup name, so this one check shows that neither the
  // older expansion nor the stored copy was backed up.
  EXPECT_FALSE(fs::exists(Path("data/PageDoc.KV1")));
}

TEST_F(GWInstallTest, LinksPlantedAtTheNamesWrittenAreReplacedNotFollowed) {
  Write("plain.KVD", "documentation");
  std::FILE* sink = std::tmpfile();
  ASSERT_EQ(comp::GwcompRun(Path("plain.KVD").c_str(), Path("disk/PageDoc.KVZ").c_str(),
                            "COMPRESS", sink, sink),
            0);
  std::fclose(sink);
  Write("disk/Att.TAP", "modem commands");
  // Unlike a dangling link, these lead to an existing file. Its content and its mode 0600 would
  // both change if a copy or an expansion wrote through them.
  Write("victim", "not to be touched");
  ::chmod(Path("victim").c_str(), 0600);
  fs::create_symlink(Path("victim"), Path("data/PageDoc.KVD"));
  fs::create_symlink(Path("victim"), Path("data/Att.TAP"));

  testing::internal::CaptureStdout();
  EXPECT_EQ(Install("6,PageDoc.KVD", "PageDoc.KVZ"), 0);
  EXPECT_EQ(Install("2,Att.TAP"), 0);
  const std::string data = dir_ + "/data/";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            dir_ + "/disk/PageDoc.KVZ\nTo     : " + data + "PageDoc.KVZ\nDecompressing " + data +
                "PageDoc.KVZ --> " + data + "PageDoc.KVD\n" + dir_ + "/disk/Att.TAP\nTo     : " +
                data + "Att.TAP\n");
  EXPECT_EQ(Read("victim"), "not to be touched");
  EXPECT_EQ(Mode("victim"), 0600u);
  EXPECT_FALSE(fs::is_symlink(Path("data/PageDoc.KVD")));
  EXPECT_EQ(Read("data/PageDoc.KVD"), "documentation");
  EXPECT_EQ(Read("data/Att.TAP"), "modem commands");
  // Nothing else is left in the data directory (the link at Att.TAP is
  // its backup now).
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Path("data"))) names.push_back(e.path().filename());
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Att.TA1", "Att.TAP", "PageDoc.KVD"}));
}

TEST_F(GWInstallTest, AFailedExpansionEndsTheProcessAndLeavesTheCompressedCopy) {
  Write("disk/PageDoc.KVZ", "not compressed at all");
  const std::string data = dir_ + "/data/";
  // The statement runs in a child process, so its exit doesn't end the test run, while the files
  // it leaves on disk can be checked here afterwards. The pattern is matched against standard
  // error; standard output is sent away.
  EXPECT_EXIT(
      {
        (void)std::freopen("/dev/null", "w", stdout);
        (void)Install("6,PageDoc.KVD", "PageDoc.KVZ");
      },
      ::testing::ExitedWithCode(1), "^" + data + "PageDoc.KVZ: not in compressed format\n$");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Path("data"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"PageDoc.KVZ"});
}

TEST_F(GWInstallTest, CopyRefusesTheSamePathInAnyCaseAndHonoursItsPolicy) {
  Write("data/Names.KVT", "x");
  uint16_t error = 0;
  // No directory DATA exists, so there is no inode to compare: the refusal rests on the two path
  // texts being equal apart from case.
  EXPECT_EQ(GWCopyFile(Path("data/Names.KVT").c_str(), Path("DATA/names.kvt").c_str(),
                       kReplaceBackup, &error),
            -1);
  EXPECT_EQ(error, 22);

  Write("a.txt", "a");
  Write("b.txt", "b");
  EXPECT_EQ(GWCopyFile(Path("a.txt").c_str(), Path("b.txt").c_str(), kReplaceRefuse, &error), -1);
  EXPECT_EQ(error, 17);
  EXPECT_EQ(GWCopyFile(Path("a.txt").c_str(), Path("b.txt").c_str(), kReplaceOverwrite, &error),
            0);
  EXPECT_EQ(Read("b.txt"), "a");
  // A backup of b.txt would be b.tx1; the overwrite policy must not make one.
  EXPECT_FALSE(fs::exists(Path("b.tx1")));
  EXPECT_EQ(GWCopyFile(nullptr, Path("b.txt").c_str(), 0, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWCopyFile(Path("missing").c_str(), Path("c.txt").c_str(), 0, &error), -1);
  EXPECT_EQ(error, 2);
}

TEST_F(GWInstallTest, TheSameFileUnderTwoNamesIsNotCopiedOntoItself) {
  // The kit unpacked into the data directory and reached through a link,
  // and a second name of the file in another directory.
  fs::remove_all(Path("disk"));
  fs::create_symlink(Path("data"), Path("disk"));
  Write("data/Att.TAP", "the kit's file");
  fs::create_hard_link(Path("data/Att.TAP"), Path("exec/Att.TAP"));

  testing::internal::CaptureStdout();
  // The source and destination paths differ as texts but reach one inode through the linked
  // directory, so only the comparison of device and inode can catch it.
  EXPECT_EQ(Install("2,Att.TAP"), 289);
  testing::internal::GetCapturedStdout();
  uint16_t error = 0;
  EXPECT_EQ(GWCopyFile(Path("exec/Att.TAP").c_str(), Path("data/Att.TAP").c_str(), kReplaceBackup,
                       &error),
            -1);
  EXPECT_EQ(error, 22);
  // Replace is on, so an existing destination alone would be accepted; 22 shows that the engine
  // checks for the same file itself, without GWCopyFile before it.
  EXPECT_EQ(GWCopyFileData(Path("exec/Att.TAP").c_str(), Path("data/Att.TAP").c_str(), 1, &error),
            -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(Read("data/Att.TAP"), "the kit's file");
  EXPECT_FALSE(fs::exists(Path("data/Att.TA1")));
}

TEST_F(GWInstallTest, CopyEngineCopiesEverySizeWithTheSourceTimeStamp) {
  // No data, a single byte, exactly one full buffer, and 24593 bytes, which is three full buffers
  // and a rest of 17.
  for (size_t size : {size_t{0}, size_t{1}, size_t{kCopyBufferMax}, size_t{3 * kCopyBufferMax + 17}}) {
    std::string bytes(size, '\0');
    // The second term shifts the pattern from buffer to buffer, so a repeated or swapped one
    // shows: byte 0 is 0, while byte 8192 is 57344 + 32, which leaves 32.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    Write("src.bin", bytes, 1100000000);
    // Starts at a value other than 0, so the check below proves that success clears the error
    // word.
    uint16_t error = 99;
    ASSERT_EQ(GWCopyFileData(Path("src.bin").c_str(), Path("dst.bin").c_str(), 1, &error), 0)
        << size;
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Read("dst.bin"), bytes) << size;
    EXPECT_EQ(Stamp("dst.bin"), 1100000000) << size;
  }
  uint16_t error = 0;
  EXPECT_EQ(GWCopyFileData(Path("src.bin").c_str(), Path("dst.bin").c_str(), 0, &error), -1);
  EXPECT_EQ(error, 17);
}

TEST_F(GWInstallTest, BackupCopiesTheFileToItsNextFreeName) {
  uint16_t error = 0;
  EXPECT_EQ(GWBackupFile(Path("none.txt").c_str(), &error), -1);
  EXPECT_EQ(error, 2);

  Write("ReadMe.1ST", "notes");
  // 1ST leads to 1S1, which is taken here, so the backup must move on to 1S2.
  Write("ReadMe.1S1", "older");
  EXPECT_EQ(GWBackupFile(Path("ReadMe.1ST").c_str(), &error), 0);
  EXPECT_EQ(Read("ReadMe.1S2"), "notes");
  EXPECT_EQ(Read("ReadMe.1ST"), "notes");
  EXPECT_EQ(Read("ReadMe.1S1"), "older");

  char name[kPathBufferSize];
  // README was never created: the function only looks for a free name and needs no file at the
  // path it starts from. Without an extension, "" is padded to 000 and becomes 001.
  std::snprintf(name, sizeof name, "%s", Path("README").c_str());
  EXPECT_EQ(GWMakeBackupName(name, &error), 0);
  EXPECT_EQ(std::string(name), Path("README.001"));
}

TEST(GWNextBackupExtensionTest, AdvancesTheThirdCharacter) {
  struct Case {
    const char* in;
    int result;
    const char* out;
  } cases[] = {{"EXE", 0, "EX1"}, {"1ST", 0, "1S1"}, {"", 0, "001"},  {"DB5", 0, "DB6"},
               {"A", 0, "A01"},   {"TA8", 0, "TA9"}, {"KVDX", -1, "KVDX"}};
  for (const Case& c : cases) {
    // Room for the over-long KVDX, which must come back unchanged along with its -1.
    char ext[8];
    std::snprintf(ext, sizeof ext, "%s", c.in);
    EXPECT_EQ(GWNextBackupExtension(ext), c.result) << c.in;
    EXPECT_STREQ(ext, c.out) << c.in;
  }
  char nine[] = "EX9";
  testing::internal::CaptureStderr();
  EXPECT_EQ(GWNextBackupExtension(nine), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too many backup files - maximum is 9.\n");
  EXPECT_EQ(GWNextBackupExtension(nullptr), -1);
}

}  // namespace
}  // namespace installer

/*
 * Checks splitting a path into drive, directory, name and extension, building it again, and
 * finding files and directories regardless of letter case. Split and Make turn a refusal into an
 * empty optional. The SearchTest cases fill a fresh temporary directory, mostly with Touch, and
 * look at the error word and the text that Find or Search gives back. The working directory and
 * PATH, which some of them change, belong to the whole process, so TearDown puts both back.
 */
#include "installer/files/gw_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace installer {
namespace {

namespace fs = std::filesystem;

struct Parts {
  std::string drive, directory, name, extension;
  bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Parts& p) {
  return out << '[' << p.drive << "|" << p.directory << "|" << p.name << "|" << p.extension << ']';
}

std::optional<Parts> Split(const std::string& path) {
  char d[kPathBufferSize], dir[kPathBufferSize], n[kPathBufferSize], e[kPathBufferSize];
  if (GWSplitPath(path.c_str(), d, dir, n, e) != 0) return std::nullopt;
  return Parts{d, dir, n, e};
}

std::optional<std::string> Make(const char* drive, const char* dir, const char* name,
                                const char* ext, uint16_t capacity = kPathBufferSize) {
  // The array is larger than the default capacity, so the limit under test is the capacity
  // argument and not the end of the array.
  char out[kPathBufferSize + 8];
  if (GWMakePath(out, capacity, drive, dir, name, ext) != 0) {
    // A failed build has to leave an empty string, not a partly joined path.
    EXPECT_STREQ(out, "");
    return std::nullopt;
  }
  return std::string(out);
}

TEST(GWPathTest, SplitAndBuildAgain) {
  struct Case {
    const char* path;
    Parts parts;
  } cases[] = {
      {"D:\\KIVRA\\DATA\\NAMES.KVD", {"D", "\\KIVRA\\DATA\\", "NAMES", "KVD"}},
      {"/opt/kivra/data/names.kvd", {"", "/opt/kivra/data/", "names", "kvd"}},
      {"C:/mixed\\seps/x.tap", {"C", "/mixed\\seps/", "x", "tap"}},
      {"A.B.C", {"", "", "A", "B.C"}},
      {"README", {"", "", "README", ""}},
      {"kit/", {"", "kit/", "", ""}},
      {"A:", {"A", "", "", ""}},
      // A colon after a separator is part of a Linux name, not a drive.
      {"/srv/a:b/f.txt", {"", "/srv/a:b/", "f", "txt"}},
  };
  // The split drops the colon of the drive and the dot of the extension, so the build must put
  // both back. "A.B.C" is divided at its first dot, into A and B.C. Missing parts go in as empty
  // strings and not as null, because a null drive and directory would bring in the current
  // directory.
  for (const Case& c : cases) {
    std::optional<Parts> parts = Split(c.path);
    ASSERT_TRUE(parts) << c.path;
    EXPECT_EQ(*parts, c.parts) << c.path;
    EXPECT_EQ(Make(parts->drive.c_str(), parts->directory.c_str(), parts->name.c_str(),
                   parts->extension.c_str()),
              c.path)
        << c.path;
  }
}

TEST(GWPathTest, SplitRefusesMissingArgumentsAndOverlongPaths) {
  char d[kPathBufferSize] = "x", dir[kPathBufferSize] = "x", n[kPathBufferSize] = "x";
  EXPECT_EQ(GWSplitPath(nullptr, d, dir, n, nullptr), -1);
  EXPECT_EQ(GWSplitPath("a.b", d, nullptr, n, nullptr), -1);
  EXPECT_EQ(GWSplitPath("a.b", d, dir, n, nullptr), 0);  // the extension may be left out
  EXPECT_STREQ(n, "a");
  // The slash makes this 261 characters, one more than the longest path accepted below.
  EXPECT_FALSE(Split("/" + std::string(260, 'p')));
  EXPECT_TRUE(Split(std::string(260, 'p')));
}

TEST(GWPathTest, BuildAddsSeparatorsAndDotsOnlyWhereMissing) {
  EXPECT_EQ(Make("", "", "README", "1ST"), "README.1ST");
  // The drive has its colon and the extension its dot, so neither is doubled; the directory lacks
  // its final separator and gets a slash, even after a backslash.
  EXPECT_EQ(Make("D:", "\\KIVRA", "NAMES", ".KVD"), "D:\\KIVRA/NAMES.KVD");
  // A separator that starts the name is kept, which gives two in a row. A null drive beside a
  // given directory does not bring in the current directory.
  EXPECT_EQ(Make(nullptr, "/kit/", "/x", nullptr), "/kit//x");
  EXPECT_EQ(Make("", "/kit", nullptr, nullptr), "/kit");
  EXPECT_EQ(Make("", "", "", ""), std::nullopt);  // an empty result
  // Four nulls succeed where four empty strings fail, since a null drive and directory stand for
  // the current directory.
  EXPECT_EQ(Make(nullptr, nullptr, nullptr, nullptr).has_value(), true);
}

TEST(GWPathTest, BuildWithoutDriveAndDirectoryUsesTheCurrentDirectory) {
  std::string cwd = fs::current_path().string();
  EXPECT_EQ(Make(nullptr, nullptr, "install.exe", nullptr), cwd + "/install.exe");
  EXPECT_EQ(Make(nullptr, nullptr, nullptr, nullptr), cwd + "/");
}

TEST(GWPathTest, PartsThatDoNotFitFailTheBuild) {
  // "/kit/" and "a.b" take 8 characters and the NUL.
  EXPECT_EQ(Make("", "/kit/", "a", "b", 9), "/kit/a.b");
  EXPECT_EQ(Make("", "/kit/", "a", "b", 8), std::nullopt);
  // "/kit/a" is 6 characters long, so a capacity of 6 leaves no room for the NUL.
  EXPECT_EQ(Make("", "/kit/", "a", nullptr, 6), std::nullopt);
  EXPECT_EQ(Make("", std::string(300, 'd').c_str(), nullptr, nullptr), std::nullopt);
  EXPECT_EQ(GWMakePath(nullptr, 10, "", "", "a", ""), -1);
}

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/gw_path_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_cwd_ = fs::current_path();
    const char* path = std::getenv("PATH");
    // An unset PATH and an empty one are different states, and each must be restored as it was.
    old_path_ = path ? std::optional<std::string>(path) : std::nullopt;
  }
  void TearDown() override {
    // The process has to leave the directory before it is removed; otherwise it would stand in a
    // deleted directory and the next current_path call would fail.
    fs::current_path(old_cwd_);
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    fs::remove_all(dir_);
  }
  void Touch(const std::string& name) {
    fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
    std::ofstream(dir_ + "/" + name) << "x";
  }
  // Runs GWFindFile; gives the error word and the found path.
  std::pair<uint16_t, std::string> Find(const std::string& name) {
    // The junk shows whether the output is really emptied when nothing is found.
    char found[kPathBufferSize] = "junk";
    uint16_t error = 0;
    // Finding nothing still returns 0; the error word tells it apart from a match, 2 against 17.
    EXPECT_EQ(GWFindFile(name.c_str(), kFindExists, found, &error), 0) << name;
    return {error, found};
  }
  std::pair<uint16_t, std::string> Search(const std::string& name, int result = 0) {
    char out[kPathBufferSize] = "junk";
    uint16_t error = 0;
    EXPECT_EQ(GWSearchPath(name.c_str(), out, &error), result) << name;
    return {error, out};
  }

  std::string dir_;
  fs::path old_cwd_;
  std::optional<std::string> old_path_;
};

TEST_F(SearchTest, FindFileMatchesWildcardsAndCaseButNoDirectories) {
  Touch("bin/kserver.exe");
  Touch("bin/Kivra.EXE");
  Touch("bin/.hidden");
  fs::create_directories(dir_ + "/bin/names.dir");
  fs::create_directories(dir_ + "/bin/aserver.exe");  // a directory matching the pattern
  using Found = std::pair<uint16_t, std::string>;
  // The pattern fits the directory aserver.exe as well as the file kserver.exe, and the directory
  // must be passed over.
  EXPECT_EQ(Find(dir_ + "/bin/?server.exe"), Found(17, dir_ + "/bin/kserver.exe"));
  // The directory part comes back as the caller wrote it, while the name takes its spelling from
  // the disk.
  EXPECT_EQ(Find(dir_ + "\\BIN\\kivra.exe"), Found(17, dir_ + "\\BIN\\Kivra.EXE"));
  // Two files fit this pattern. Kivra.EXE comes before kserver.exe in sorted order, with or
  // without regard to case.
  EXPECT_EQ(Find(dir_ + "/bin/*.EXE"), Found(17, dir_ + "/bin/Kivra.EXE"));
  EXPECT_EQ(Find(dir_ + "/bin/names.dir"), Found(2, ""));
  EXPECT_EQ(Find(dir_ + "/bin/*"), Found(17, dir_ + "/bin/Kivra.EXE"));  // not ".hidden"
  EXPECT_EQ(Find(dir_ + "/bin/.hidden"), Found(17, dir_ + "/bin/.hidden"));
  EXPECT_EQ(Find(dir_ + "/bin/k*r.exe"), Found(17, dir_ + "/bin/kserver.exe"));
  EXPECT_EQ(Find(dir_ + "/bin/missing.exe"), Found(2, ""));
  EXPECT_EQ(Find(dir_ + "/nodir/kivra.exe"), Found(2, ""));
  EXPECT_EQ(Find(dir_ + "/bin/"), Found(2, ""));
  fs::current_path(dir_ + "/bin");
  EXPECT_EQ(Find("KSERVER.EXE"), Found(17, "kserver.exe"));
}

TEST_F(SearchTest, FindFileRefusesBadArguments) {
  uint16_t error = 0;
  EXPECT_EQ(GWFindFile(nullptr, kFindExists, nullptr, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFindFile("x", 2, nullptr, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFindFile(std::string(261, 'n').c_str(), kFindExists, nullptr, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWFindFile("x", kFindExists, nullptr, nullptr), -1);
}

TEST_F(SearchTest, DirExists) {
  Touch("Data/file.kvd");
  // Both start at 9, so a value that was not written shows up as neither 0 nor 1.
  uint16_t flag = 9, error = 9;
  EXPECT_EQ(GWDirExists((dir_ + "/DATA").c_str(), &flag, &error), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(GWDirExists((dir_ + "/data/file.kvd").c_str(), &flag, &error), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(GWDirExists((dir_ + "/none").c_str(), &flag, &error), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(GWDirExists(nullptr, &flag, &error), -1);
  EXPECT_EQ(GWDirExists(dir_.c_str(), &flag, nullptr), -1);
}

TEST_F(SearchTest, SearchPathLooksInTheCurrentDirectoryThenAlongPath) {
  Touch("here/kivra.ini");
  Touch("one/other");
  Touch("two/kivra.exe");
  fs::current_path(dir_ + "/here");
  ::setenv("PATH", (dir_ + "/one:" + dir_ + "/two/").c_str(), 1);
  using Found = std::pair<uint16_t, std::string>;
  // In the current directory: the directory itself, not the file's path.
  EXPECT_EQ(Search("kivra.ini"), Found(17, dir_ + "/here"));
  // Through PATH: the full path; a trailing separator gets no second one.
  EXPECT_EQ(Search("kivra.exe"), Found(17, dir_ + "/two/kivra.exe"));
  EXPECT_EQ(Search("?server.exe"), Found(2, ""));
  ::unsetenv("PATH");
  // Without a usable PATH the call still returns 0, but the error word is 22 and not the 2 of a
  // search that found nothing.
  EXPECT_EQ(Search("kivra.exe"), Found(22, ""));
  ::setenv("PATH", "", 1);
  EXPECT_EQ(Search("kivra.exe"), Found(22, ""));
}

TEST_F(SearchTest, ADanglingLinkIsNoMatchAndTheSearchGoesOn) {
  Touch("stale/other");
  Touch("real/kivra.exe");
  fs::create_symlink(dir_ + "/gone/kivra.exe", dir_ + "/stale/kivra.exe");
  fs::create_symlink(dir_ + "/gone/aserver.exe", dir_ + "/stale/aserver.exe");
  // The stale directory comes before the real one both as the current directory and in PATH, so
  // the link has to be passed over in both places.
  fs::current_path(dir_ + "/stale");
  ::setenv("PATH", (dir_ + "/stale:" + dir_ + "/real").c_str(), 1);
  using Found = std::pair<uint16_t, std::string>;
  EXPECT_EQ(Find(dir_ + "/stale/kivra.exe"), Found(2, ""));
  EXPECT_EQ(Find(dir_ + "/stale/?server.exe"), Found(2, ""));
  EXPECT_EQ(Find(dir_ + "/stale/other"), Found(17, dir_ + "/stale/other"));
  EXPECT_EQ(Search("kivra.exe"), Found(17, dir_ + "/real/kivra.exe"));
  EXPECT_EQ(Search("?server.exe"), Found(2, ""));
}

TEST_F(SearchTest, SearchPathRefusesOverlongEntriesAndNames) {
  ::setenv("PATH", ("/" + std::string(259, 'e')).c_str(), 1);
  // This entry has 260 characters by itself, before a name is added.
  EXPECT_EQ(Search("kivra.exe", -1).first, 22);
  ::setenv("PATH", ("/" + std::string(250, 'e')).c_str(), 1);
  EXPECT_EQ(Search("kivra.exe", -1).first, 22);  // entry and name reach 260
  EXPECT_EQ(Search(std::string(300, 'n'), -1).first, 22);
  uint16_t error = 0;
  char out[kPathBufferSize];
  EXPECT_EQ(GWSearchPath("", out, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(GWSearchPath("x", nullptr, &error), -1);
}

}  // namespace
}  // namespace installer

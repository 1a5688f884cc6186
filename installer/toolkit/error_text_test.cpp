/*
 * Checks the text line built for an error code and the two errno wrappers against exact expected
 * strings and numbers. Most text cases go through one helper, which calls the formatter with a
 * bounded buffer and returns the line, so each case states only its code, type and options. The
 * host lookup is process-wide state: the test that installs one takes it out again, because other
 * tests rely on the default without texts. The deletion tests work on real files in a fresh
 * temporary directory.
 */
#include "installer/toolkit/error_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/toolkit/host_text.h"
#include "os/clock.h"
#include "os/fake_clock.h"

namespace installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// size is what the formatter is told, not the real buffer size, so it must stay at or below 512.
std::string Format(uint32_t code, uint16_t type, uint16_t indent = 0, const char* prefix = "",
                   uint16_t size = 256) {
  char out[512];
  // The X filler keeps a missing NUL from being hidden by a zero that happened to be in the
  // buffer.
  std::memset(out, 'X', sizeof out);
  EXPECT_EQ(GWErrorFormatText(code, type, 0, indent, prefix, out, size), 0);
  EXPECT_LT(std::strlen(out), size);
  return out;
}

TEST(ErrorTextTest, SystemErrorsGiveTheStandardText) {
  EXPECT_EQ(Format(2, kErrTypeSystem), "No such file or directory");
  // Code 0 with an empty text stays empty; the numeric fallback is for other codes only.
  EXPECT_EQ(Format(0, kErrTypeSystem), "");
  EXPECT_EQ(Format(13, kErrTypeSystem, 1, "copy: "), "    copy: Permission denied");
  // Cut to the output: 9 characters and the NUL.
  EXPECT_EQ(Format(2, kErrTypeSystem, 0, "", 10), "No such f");
}

TEST(ErrorTextTest, UnknownTypeFallsBackToTheCode) {
  CaptureStdout();
  // Type 5 is none of the three known types, so a notice goes to standard output and the line
  // holds the number, 255 being 0xFF.
  std::string line = Format(255, 5);
  EXPECT_EQ(GetCapturedStdout(), "\nERROR: GWErrorFormatText()  Unknown GW_ERR_TYPE_???\n");
  EXPECT_EQ(line, "OS/STDLIB/VIM Error: 0x000000FF,  255 (dec) ");
  // A prefix counts as the text of an unknown type.
  CaptureStdout();
  EXPECT_EQ(Format(255, 5, 0, "pre "), "pre ");
  // Ends the capture and drops the notice, which was already compared above.
  GetCapturedStdout();
}

TEST(ErrorTextTest, MessageNumbersGiveTheirText) {
  EXPECT_EQ(Format(299, kErrTypeMessage), "Internal Error");
  // 577 lies beyond the last message, 315, so its text is empty and the number is shown instead.
  EXPECT_EQ(Format(577, kErrTypeMessage), "OS/STDLIB/VIM Error: 0x00000241,  577 (dec) ");
  // The low 16 bits of 65835 are 299. Cutting the code to 16 bits would wrongly give "Internal
  // Error".
  EXPECT_EQ(Format(0x10000 + 299, kErrTypeMessage),
            "OS/STDLIB/VIM Error: 0x0001012B,  65835 (dec) ");
}

bool FakeHostText(uint16_t code, char* buf, size_t size) {
  if (code != 259) return false;
  std::snprintf(buf, size, "%s", "File does not exist");
  return true;
}

TEST(ErrorTextTest, HostStatusesGiveTheHostText) {
  // No loader is in force yet, so even 259 has no text.
  EXPECT_EQ(Format(259, kErrTypeHost), "OS/STDLIB/VIM Error: 0x00000103,  259 (dec) ");
  SetHostTextLoader(FakeHostText);
  EXPECT_EQ(Format(259, kErrTypeHost), "File does not exist");
  // Size 12 leaves 11 characters: four blanks and the first seven of the text.
  EXPECT_EQ(Format(259, kErrTypeHost, 1, "", 12), "    File do");
  EXPECT_EQ(Format(260, kErrTypeHost), "OS/STDLIB/VIM Error: 0x00000104,  260 (dec) ");
  SetHostTextLoader(nullptr);
}

TEST(ErrorTextTest, TimeFlagPutsTheLocalTimeFirst) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 1798003723 seconds is 19723 seconds past midnight UTC: 5 hours, 28 minutes and 43 seconds.
  os::FakeClock clock(0, int64_t{1'798'003'723} * 1000);
  os::ScopedClock scoped(clock);
  char out[64];
  ASSERT_EQ(GWErrorFormatText(2, kErrTypeSystem, 1, 1, "", out, sizeof out), 0);
  EXPECT_STREQ(out, "05:28:43     No such file or directory");
}

TEST(ErrorTextTest, BadArguments) {
  char out[8];
  // Each call spoils one argument and keeps the others valid, so each check is proved on its own.
  EXPECT_EQ(GWErrorFormatText(2, 0, 0, 0, nullptr, out, sizeof out), -1);
  EXPECT_EQ(GWErrorFormatText(2, 0, 0, 0, "", nullptr, 8), -1);
  EXPECT_EQ(GWErrorFormatText(2, 0, 0, 0, "", out, 0), -1);
}

class RemoveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/gw_remove_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(RemoveFileTest, DeletesFilesOnly) {
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // deleted.
  std::ofstream(dir_ + "/PageDoc.KVZ") << "z";
  uint16_t error = 99;
  // The path differs from the file on disk in its case and in its backslash separator, and must
  // still find it.
  EXPECT_EQ(RemoveFile((dir_ + "\\pagedoc.kvz").c_str(), &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/PageDoc.KVZ"));
  EXPECT_EQ(RemoveFile((dir_ + "/PageDoc.KVZ").c_str(), &error), -1);
  EXPECT_EQ(error, 2);
  EXPECT_EQ(RemoveFile(dir_.c_str(), &error), -1);
  EXPECT_EQ(error, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
  EXPECT_EQ(RemoveFile(nullptr, &error), -1);
  EXPECT_EQ(error, 22);
  EXPECT_EQ(RemoveFile(dir_.c_str(), nullptr), -1);
}

TEST(LastSystemErrorTest, IsErrno) {
  errno = ENOSPC;
  EXPECT_EQ(LastSystemError(), 28);
}

}  // namespace
}  // namespace installer

/*
 * Drives the steps with a fake console that supplies typed lines and keys, and compares their
 * results and printed text exactly. The answer characters, the source directory and the working
 * directory are shared by the whole process, so they are put back after a change: the answer test
 * loads YNQ again, and SourceDirTest resets the rest. That fixture also provides a temporary
 * directory, in which Write lays out the installation files.
 */
#include "installer/steps/basic_steps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/files/install_state.h"
#include "installer/steps/step_machine.h"
#include "os/console.h"
#include "os/fake_console.h"

namespace installer {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The carriage returns and blanks wipe the prompt off the screen after the key press, so they
// belong to the expected output.
constexpr const char* kPause = "Press any key to continue...\r                            \r";

TEST(AskJumpTest, OnlyTheFirstCharacterCounts) {
  const uint16_t code = kStepSkipNext;
  struct Case {
    const char* input;
    int32_t onNo;
    int32_t onYes;
  } cases[] = {
      {"n\n", kStepSkipNext, 0}, {"No way\n", kStepSkipNext, 0}, {"  y  \n", 0, kStepSkipNext},
      {"yes\n", 0, kStepSkipNext}, {"Y\n", 0, kStepSkipNext},     {"x\n", kStepRepeat, kStepRepeat},
      {"\n", kStepRepeat, kStepRepeat}, {"", 257, 257},
  };
  for (const Case& c : cases) {
    // A step uses up the line it reads, so the two directions need separate copies of the input.
    os::FakeConsole noConsole(c.input), yesConsole(c.input);
    {
      os::ScopedConsole scoped(noConsole);
      EXPECT_EQ(StepAskJumpOnNo(0, &code), c.onNo) << c.input;
    }
    {
      os::ScopedConsole scoped(yesConsole);
      EXPECT_EQ(StepAskJumpOnYes(0, &code), c.onYes) << c.input;
    }
  }
  os::FakeConsole console("n\nnext\n");
  os::ScopedConsole scoped(console);
  EXPECT_EQ(StepAskJumpOnNo(0, nullptr), 0);
  EXPECT_EQ(console.pending(), "next\n");
}

TEST(AnswerCharactersTest, AreExactlyThreeCharacters) {
  EXPECT_FALSE(LoadAnswerCharacters("YNQX"));
  EXPECT_FALSE(LoadAnswerCharacters("YN"));
  // A refused text must leave the earlier characters in place.
  EXPECT_EQ(Answers().yes, 'Y');
  ASSERT_TRUE(LoadAnswerCharacters("JNA"));
  const uint16_t code = kStepPrevious;
  os::FakeConsole console("ja\nyes\n");
  os::ScopedConsole scoped(console);
  EXPECT_EQ(StepAskJumpOnYes(0, &code), kStepPrevious);
  // With J as the Yes character, "ja" matches once it is in upper case, while the Y of "yes" is
  // now neither Yes nor No.
  EXPECT_EQ(StepAskJumpOnYes(0, &code), kStepRepeat);
  ASSERT_TRUE(LoadAnswerCharacters("YNQ"));
}

TEST(ShowMessageTest, ShowsABannerOnlyWhenAsked) {
  const uint16_t message = 312;
  CaptureStdout();
  EXPECT_EQ(StepShowMessage(0, &message), 0);
  EXPECT_EQ(StepShowMessage(1, nullptr), 0);
  EXPECT_EQ(GetCapturedStdout(), "");
  CaptureStdout();
  EXPECT_EQ(StepShowMessage(1, &message), 0);
  // An asterisk and 11 blanks on each side add 24 to the 55 characters of the text, which makes
  // 79, the length of the star rows.
  std::string stars(79, '*');
  EXPECT_EQ(GetCapturedStdout(), "\n" + stars + "\n* " + std::string(10, ' ') +
                                     "Installation for Tarsk Kivra Pager Gateway Version 1.11" +
                                     std::string(10, ' ') + " *\n" + stars + "\n");
}

class SourceDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/install_source_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    old_cwd_ = fs::current_path();
    ResetInstallState();
  }
  void TearDown() override {
    // The test steps out of the directory before it is deleted, or the process would be left
    // without a valid current directory.
    fs::current_path(old_cwd_);
    ResetInstallState();
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  std::string dir_;
  std::string old_cwd_;
};

TEST_F(SourceDirTest, ShowFilePausesAfter22LinesThenEvery23) {
  std::string text, lines[51];
  for (int i = 1; i <= 50; ++i) {
    lines[i] = "line " + std::to_string(i) + "\n";
    text += lines[i];
  }
  Write("disk/ReadMe.1ST", text);
  // The path is set without a final separator, so StepShowFile has to add one.
  std::snprintf(InstallSourceDirectory(), kPathBufferSize, "%s/disk", dir_.c_str());
  os::FakeConsole console("abc");
  os::ScopedConsole scoped(console);
  CaptureStdout();
  EXPECT_EQ(StepShowFile(10, "ReadMe.1ST"), 0);
  std::string expected = dir_ + "/disk/ReadMe.1ST\n";
  for (int i = 1; i <= 50; ++i) {
    if (i == 23 || i == 46) expected += kPause;
    expected += lines[i];
  }
  expected += std::string("\n") + kPause;
  EXPECT_EQ(GetCapturedStdout(), expected);
  EXPECT_EQ(console.pending(), "");

  CaptureStdout();
  EXPECT_EQ(StepShowFile(9, "Missing.1"), 292);
  EXPECT_EQ(StepShowFile(0, "ReadMe.1ST"), 299);
  EXPECT_EQ(StepShowFile(261, "ReadMe.1ST"), 299);
  EXPECT_EQ(StepShowFile(10, nullptr), 299);
  // Only the missing file has its path printed, because the three calls with bad arguments are
  // turned away before a path is built.
  EXPECT_EQ(GetCapturedStdout(), dir_ + "/disk/Missing.1\n");
}

TEST_F(SourceDirTest, FindSourceTakesTheCurrentDirectoryWhenItHoldsBothFiles) {
  Write("kit/install.exe", "");
  Write("kit/$vorpex.exe", "");
  fs::current_path(dir_ + "/kit");
  char out[kPathBufferSize];
  CaptureStdout();
  // The file on disk is in lower case, so both the search and the cutting off of the program's
  // name must ignore case.
  EXPECT_EQ(StepFindSource(11, "$Vorpex.EXE", sizeof out, out), 0);
  EXPECT_EQ(GetCapturedStdout(), "\n\tUsing path: " + dir_ + "/kit/\n");
  EXPECT_EQ(std::string(out), dir_ + "/kit/");
  EXPECT_EQ(std::string(InstallSourceDirectory()), dir_ + "/kit/");
  EXPECT_EQ(StepFindSource(11, "$Vorpex.EXE", 259, out), 299);
  EXPECT_EQ(StepFindSource(11, nullptr, sizeof out, out), 299);
}

TEST_F(SourceDirTest, FindSourceAsksForTheDirectoryAndChecksIt) {
  Write("kit/install.exe", "");
  Write("kit/$Vorpex.EXE", "");
  Write("half/install.exe", "");
  fs::current_path(dir_);
  const std::string prompt =
      "\nEnter drive or volume containing Installation files (e.g., A:\\)\n\t: ";
  // Four answers serve four calls: an empty line, a missing directory, a directory with only one
  // of the two files, and the right one. The last two are relative and are looked up under dir_.
  os::FakeConsole console("\n" + dir_ + "/none\nhalf\nkit\n");
  os::ScopedConsole scoped(console);
  char out[kPathBufferSize];
  CaptureStdout();
  EXPECT_EQ(StepFindSource(11, "$Vorpex.EXE", sizeof out, out), kStepRepeat);
  EXPECT_EQ(StepFindSource(11, "$Vorpex.EXE", sizeof out, out), kStepRepeat);
  EXPECT_EQ(StepFindSource(11, "$Vorpex.EXE", sizeof out, out), kStepRepeat);
  EXPECT_EQ(StepFindSource(11, "$Vorpex.EXE", sizeof out, out), 0);
  EXPECT_EQ(GetCapturedStdout(),
            prompt + prompt + "\nSpecified file or directory does not exist: " + dir_ + "/none\n" +
                prompt + "\nSpecified directory does not contain required installation files: half/\n" +
                prompt + "\n\tUsing path: " + dir_ + "/kit/\n");
  EXPECT_EQ(std::string(InstallSourceDirectory()), dir_ + "/kit/");
}

}  // namespace
}  // namespace installer

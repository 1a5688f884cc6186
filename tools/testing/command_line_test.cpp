// Every program, and every command of kivra, answers --help on standard
// output, --version with the project's version, and an unknown option with
// one line on standard error and exit status 2, before it does anything.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/testing/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "command-line-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    tmp_ = templ;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(tmp_, ignored);
  }
  // KIVRA_INI names no installation: nothing may be needed to answer.
  ProgramResult Run(const std::string& program, const std::vector<std::string>& args) {
    return testing_support::RunProgram(KIVRA_BIN_DIR, program, args, tmp_ + "/none.ini", tmp_,
                                       tmp_);
  }
  void ExpectAnswers(const std::string& program, const std::vector<std::string>& words,
                     const std::string& help_start, const std::string& version,
                     int usage_status = 2) {
    std::string name = program;
    for (const std::string& w : words) name += " " + w;
    SCOPED_TRACE(name);
    auto with = [&](const std::string& arg) {
      std::vector<std::string> args = words;
      args.push_back(arg);
      return Run(program, args);
    };
    ProgramResult help = with("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with(help_start)) << help.out;
    EXPECT_EQ(help.err, "");
    ProgramResult shown = with("--version");
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, version + " " KIVRA_VERSION "\n");
    ProgramResult bad = with("--bogus");
    EXPECT_EQ(bad.status, usage_status);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
    EXPECT_NE(bad.err.find("--bogus"), std::string::npos) << bad.err;
    // Nothing was made in the working directory but the captured output.
    for (const auto& entry : fs::directory_iterator(tmp_)) {
      const std::string file = entry.path().filename().string();
      EXPECT_TRUE(file == "program.out" || file == "program.err") << file;
    }
  }
  std::string tmp_;
};

TEST_F(CommandLineTest, EveryProgramAnswersHelpVersionAndUnknownOptions) {
  struct Program {
    std::string name, help_start;
  } const programs[] = {
      {"kivra", "Usage: kivra COMMAND"}, {"kserver", "Usage: kserver"},
      {"pagesim", "usage: pagesim"},     {"snpp", "usage: snpp"},
      {"install", "Usage: install"},     {"vorpex", "Usage: vorpex"},
  };
  for (const Program& p : programs) ExpectAnswers(p.name, {}, p.help_start, p.name);
}

TEST_F(CommandLineTest, EveryKivraCommandAnswersHelpVersionAndUnknownOptions) {
  const std::string commands[] = {
      "setup",          "ini get",          "ini set",     "doc create", "doc set",
      "doc delete",     "doc show",         "doc list",    "doc import", "view",
      "design refresh", "design build",     "design list", "show tasks", "log",
      "mail send",      "mail list",        "mail show",   "route",      "page",
      "snpp-user add",  "snpp-user remove",
  };
  const std::string listing = Run("kivra", {"--help"}).out;
  for (const std::string& command : commands) {
    std::vector<std::string> words;
    for (size_t at = 0; at < command.size();) {
      size_t end = std::min(command.find(' ', at), command.size());
      words.push_back(command.substr(at, end - at));
      at = end + 1;
    }
    const std::string line = "kivra " + command;
    EXPECT_NE(listing.find("\n  " + line), std::string::npos) << line;
    ExpectAnswers("kivra", words, "usage: " + line, "kivra");
  }
  // What a mail server runs answers as mail servers expect (EX_USAGE).
  EXPECT_NE(listing.find("\n  kivra deliver"), std::string::npos);
  ExpectAnswers("kivra", {"deliver"}, "usage: kivra deliver", "kivra", 64);
  // A group's help lists its commands.
  ProgramResult group = Run("kivra", {"mail", "--help"});
  EXPECT_EQ(group.status, 0);
  EXPECT_TRUE(group.out.starts_with("usage: kivra mail send")) << group.out;
  EXPECT_NE(group.out.find("usage: kivra mail show"), std::string::npos) << group.out;
}

TEST_F(CommandLineTest, AnOptionsValueIsNotTakenForAnOption) {
  // "--help" as the subject is a subject: the command runs (and fails for
  // want of an installation) instead of showing its help.
  ProgramResult r =
      Run("kivra", {"mail", "send", "--from", "Ann", "--to", "1@x", "--subject", "--help"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  r = Run("kivra", {"log", "--lines", "--version", "--colour"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kivra: unknown option --colour (kivra log --help shows the usage)\n");
}

}  // namespace

// End to end: kivra snpp-user add and remove on a server's user file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tools/snpp/user_file.h"
#include "os/test_support.h"
#include "tools/testing/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;

// Drives kivra snpp-user as a separate process and checks the user file it leaves behind, using
// the snpp functions to look up and verify the stored hashes. Each test starts with a new
// installation from SetUp, which has no user file yet. Passwords go in through a file on standard
// input, so the path without a terminal is tested: one line, no prompt and no second entry.
class SnppUserCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = tmp_ + "/srv/kivra.ini";
    users_ = tmp_ + "/srv/data/snpp.users";
    ASSERT_EQ(Kivra({"setup", tmp_ + "/srv"}).status, 0);
  }
  // kivra with the arguments, `input` on its standard input (a pipe-like
  // file, not a terminal).
  ProgramResult Kivra(const std::vector<std::string>& args, const std::string& input = "") {
    // The same file serves each call; trunc drops the input of the call before.
    const std::string in = tmp_ + "/stdin";
    std::ofstream(in, std::ios::binary | std::ios::trunc) << input;
    // The word after the script becomes $0 and the input path $1. After the shift, "$@" holds the
    // kivra path and its arguments, such as snpp-user add ops, with spaces inside an argument
    // kept. exec puts kivra in the shell's place, so the status returned is its own.
    std::vector<std::string> sh = {"-c", "f=$1; shift; exec \"$@\" < \"$f\"", "sh", in,
                                   std::string(KIVRA_BIN_DIR) + "/kivra"};
    sh.insert(sh.end(), args.begin(), args.end());
    return testing_support::RunProgram("/bin", "sh", sh, ini_, tmp_);
  }

  // Must stay declared before tmp_, whose initializer calls temp_.path(); members are initialized
  // in order of declaration.
  os::TempDir temp_{"kivra-snpp-user"};
  std::string tmp_ = temp_.path(), ini_, users_;
};

TEST_F(SnppUserCommandTest, AddKeepsOnlyAHashInAPrivateFile) {
  ProgramResult r = Kivra({"snpp-user", "add", "ops"}, "first secret\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "SNPP user ops set in " + users_ + "\n");
  EXPECT_EQ(r.err, "");  // no prompt without a terminal
  struct stat st{};
  ASSERT_EQ(stat(users_.c_str(), &st), 0);
  // SnppUserCommand passes no mode to ReplaceDurably, so this pins down the mode the file gets by
  // default: owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = os::ReadFile(users_);
  EXPECT_EQ(text.find("first secret"), std::string::npos);
  std::optional<std::string> hash = snpp::FindUserHash(text, "ops");
  ASSERT_TRUE(hash.has_value()) << text;
  EXPECT_TRUE(snpp::VerifyPassword(*hash, "first secret"));

  // Adding again sets a new password; other users stay.
  ASSERT_EQ(Kivra({"snpp-user", "add", "alarm"}, "alarm pw\r\n").status, 0);
  // OPS must replace the entry of ops, not add a second one: names match without regard to case.
  ASSERT_EQ(Kivra({"snpp-user", "add", "OPS"}, "second\n").status, 0);
  text = os::ReadFile(users_);
  EXPECT_TRUE(snpp::VerifyPassword(snpp::FindUserHash(text, "ops").value_or(""), "second"));
  // This password was sent with \r\n; ReadPassword drops one trailing \r, so it verifies without
  // it.
  EXPECT_TRUE(snpp::VerifyPassword(snpp::FindUserHash(text, "alarm").value_or(""), "alarm pw"));

  r = Kivra({"snpp-user", "remove", "alarm"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "SNPP user alarm removed from " + users_ + "\n");
  EXPECT_EQ(snpp::FindUserHash(os::ReadFile(users_), "alarm"), std::nullopt);
}

TEST_F(SnppUserCommandTest, TheFileOfSnppUsersIsUsed) {
  // A relative name in SNPPUsers is taken from the data directory, as the path checked below
  // shows.
  ASSERT_EQ(Kivra({"ini", "set", "SNPPUsers", "conf.users"}).status, 0);
  ASSERT_EQ(Kivra({"snpp-user", "add", "ops"}, "pw\n").status, 0);
  EXPECT_TRUE(fs::exists(tmp_ + "/srv/data/conf.users"));
  EXPECT_FALSE(fs::exists(users_));
}

TEST_F(SnppUserCommandTest, RefusesWhatItCannotStore) {
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  };
  // Input that ends at once counts as no password, while a bare line end is a line that was read
  // but is empty. Of 1025 characters, ReadSecretLine stores 1024 and refuses the next, so a long
  // password is never cut short silently.
  const Case cases[] = {
      {{"snpp-user", "add", "ops"}, "", "kivra: no password was given (at most 1024 characters, on one line)\n"},
      {{"snpp-user", "add", "ops"}, "\n", "kivra: the password is empty\n"},
      {{"snpp-user", "add", "ops"}, std::string(1025, 'x') + "\n",
       "kivra: no password was given (at most 1024 characters, on one line)\n"},
      {{"snpp-user", "add", "a:b"}, "pw\n",
       "kivra: bad user name \"a:b\": 1 to 64 letters, digits and \". _ - @\"\n"},
      {{"snpp-user", "remove", "nobody"}, "",
       "kivra: there is no SNPP user nobody in " + users_ + "\n"},
      {{"snpp-user", "list"}, "",
       "kivra: usage: kivra snpp-user add NAME | kivra snpp-user remove NAME\n"},
  };
  for (const Case& c : cases) {
    ProgramResult r = Kivra(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
  // The command writes the file as its last step, so a refusal before that must leave none behind.
  EXPECT_FALSE(fs::exists(users_));
}

}  // namespace

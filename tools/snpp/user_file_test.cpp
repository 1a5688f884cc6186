/*
 * Checks the text edits on a small user file held in a string, the password hashes with real
 * libsodium calls, and the rules for names and paths. No file is touched.
 */
#include "tools/snpp/user_file.h"

#include <gtest/gtest.h>

namespace snpp {
namespace {

TEST(UserFileTest, LinesAreSetReplacedAndRemovedKeepingTheRest) {
  std::string text = "# SNPP users\nops:H1\n\nalarm:H2\n";
  EXPECT_EQ(SetUserLine(text, "OPS", "H3"), "# SNPP users\nOPS:H3\n\nalarm:H2\n");
  EXPECT_EQ(SetUserLine(text, "new", "H4"), text + "new:H4\n");
  EXPECT_EQ(SetUserLine("", "ops", "H"), "ops:H\n");
  // The last line lacks its newline; it must gain one, or the new entry would run on from
  // "ops:H1".
  EXPECT_EQ(SetUserLine("ops:H1", "x", "H"), "ops:H1\nx:H\n");
  bool found = false;
  EXPECT_EQ(RemoveUserLine(text, "alarm", &found), "# SNPP users\nops:H1\n\n");
  EXPECT_TRUE(found);
  EXPECT_EQ(RemoveUserLine(text, "nobody", &found), text);
  EXPECT_FALSE(found);

  EXPECT_EQ(FindUserHash(text, "Alarm"), "H2");
  // The carriage return of a CRLF file must not become part of the hash.
  EXPECT_EQ(FindUserHash("ops:H1\r\n", "ops"), "H1");
  // A comment's own text is no user name.
  EXPECT_EQ(FindUserHash(text, "# SNPP users"), std::nullopt);
  EXPECT_EQ(FindUserHash(text, ""), std::nullopt);
}

TEST(UserFileTest, APasswordMatchesOnlyItsOwnHash) {
  std::string hash = HashPassword("correct horse");
  ASSERT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
  EXPECT_EQ(hash.find(':'), std::string::npos);
  EXPECT_NE(HashPassword("correct horse"), hash);  // a fresh salt each time
  EXPECT_TRUE(VerifyPassword(hash, "correct horse"));
  EXPECT_FALSE(VerifyPassword(hash, "correct horse "));
  EXPECT_FALSE(VerifyPassword(hash, ""));
  // Cutting four characters damages the hash, which must then fail rather than match on what is
  // left.
  EXPECT_FALSE(VerifyPassword(hash.substr(0, hash.size() - 4), "correct horse"));
  EXPECT_FALSE(VerifyPassword("", ""));
  EXPECT_FALSE(VerifyPassword("plain", "plain"));
}

TEST(UserFileTest, NamesAndPaths) {
  EXPECT_TRUE(ValidUserName("nagios.bot-1@ops"));
  // A colon would end the name early in its line, and a newline would start another line.
  for (std::string_view bad : {"", "a:b", "a b", "a\nb", "a/b"}) {
    EXPECT_FALSE(ValidUserName(bad)) << bad;
  }
  // One more than the 64 characters allowed.
  EXPECT_FALSE(ValidUserName(std::string(65, 'a')));
  EXPECT_EQ(UsersFilePath("", "/srv/data"), "/srv/data/snpp.users");
  EXPECT_EQ(UsersFilePath("conf/users", "/srv/data/"), "/srv/data/conf/users");
  EXPECT_EQ(UsersFilePath("/etc/kivra/snpp.users", "/srv/data"), "/etc/kivra/snpp.users");
}

}  // namespace
}  // namespace snpp

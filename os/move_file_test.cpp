#include "os/move_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/os_error.h"

namespace os {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MoveNoReplace, MovesOnlyOntoAFreeName) {
  std::string templ = (std::filesystem::temp_directory_path() / "os-move-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  const std::string dir = templ, a = dir + "/a", b = dir + "/b", c = dir + "/c";
  std::ofstream(a) << "first";
  std::ofstream(b) << "second";
  EXPECT_EQ(MoveNoReplace(a, b), kErrAlreadyExists);
  EXPECT_EQ(Read(a), "first");
  EXPECT_EQ(Read(b), "second");
  EXPECT_EQ(MoveNoReplace(a, c), 0);
  EXPECT_EQ(Read(c), "first");
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_NE(MoveNoReplace(dir + "/missing", dir + "/d"), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace os

/*
 * Checks with real files in a temporary directory that a move onto a taken name changes neither
 * file, and that a move onto a free name leaves nothing under the old one.
 */
#include "os/move_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "os/os_error.h"
#include "os/test_support.h"

namespace os {
namespace {

TEST(MoveNoReplace, MovesOnlyOntoAFreeName) {
  TempDir temp;
  const std::string dir = temp.path(), a = dir + "/a", b = dir + "/b", c = dir + "/c";
  std::ofstream(a) << "first";
  std::ofstream(b) << "second";
  EXPECT_EQ(MoveNoReplace(a, b), kErrAlreadyExists);
  EXPECT_EQ(ReadFile(a), "first");
  EXPECT_EQ(ReadFile(b), "second");
  EXPECT_EQ(MoveNoReplace(a, c), 0);
  EXPECT_EQ(ReadFile(c), "first");
  EXPECT_FALSE(std::filesystem::exists(a));
  // A missing source must fail; which code it gives is left open.
  EXPECT_NE(MoveNoReplace(dir + "/missing", dir + "/d"), 0);
}

}  // namespace
}  // namespace os

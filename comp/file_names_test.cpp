/*
 * Runs the naming rule over a table of names that covers each of its three outcomes and all three
 * separators.
 */
#include "comp/file_names.h"

#include <gtest/gtest.h>

namespace comp {
namespace {

TEST(FileNamesTest, CompressedFileName) {
  struct Case {
    const char* name;
    const char* compressed;
  } cases[] = {
      {"README.TXT", "README.TXZ"},
      {"PageDoc.KVD", "PageDoc.KVZ"},
      {"readme", "readme.Z"},
      {"a.c", "a.cZ"},
      {"a.ab", "a.abZ"},
      {"name.", "name.Z"},
      {"x.tar.gz", "x.taZ.gz"},
      {"kit.d/readme", "kit.d/readme.Z"},
      {"C:\\KIT.D\\VORPEX", "C:\\KIT.D\\VORPEX.Z"},
      {"A:PAGELOG.KVT", "A:PAGELOG.KVZ"},
      {"/tmp/d.x/file.text", "/tmp/d.x/file.teZt"},
  };
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed name tells which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(CompressedFileName(c.name), c.compressed) << c.name;
}

}  // namespace
}  // namespace comp

/*
 * Checks the errno translation against literal numbers, not the named constants, so a constant
 * changed by mistake fails here too.
 */
#include "os/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace os {
namespace {

TEST(OsErrorTest, TranslatesErrno) {
  // EIO has no case of its own and tests the default.
  struct Case {
    int error;
    uint16_t code;
  } cases[] = {
      {0, 0},         {ENOENT, 2},  {ENOTDIR, 3},  {EMFILE, 4},        {EACCES, 5},
      {EPERM, 5},     {EISDIR, 5},  {ENOSPC, 112}, {EEXIST, 183},      {EINVAL, 87},
      {EWOULDBLOCK, 32}, {ENOLCK, 36}, {EBUSY, 108}, {EMLINK, 82}, {ENODEV, 26},
      {EOPNOTSUPP, 12}, {EIO, 110},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateErrno(c.error), c.code) << "errno " << c.error;
}

}  // namespace
}  // namespace os

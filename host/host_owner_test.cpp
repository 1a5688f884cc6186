#include "host/host_owner.h"

#include <gtest/gtest.h>

#include "host/test_support.h"

namespace {

TEST(HostOwnerTest, ReleasesItsHandleOnceWhereverItEnds) {
  host::TempInstallation inst;
  ASSERT_EQ(HostCreateDatabase("owned", kHostDatabaseClass, 0), kHostOk);
  HostHandle kept = 0;
  {
    HostDatabase db;
    ASSERT_EQ(HostOpenDatabase("owned", db.Receive()), kHostOk);
    kept = db.get();
    HostDatabase moved = std::move(db);
    EXPECT_EQ(db.get(), 0);
    EXPECT_EQ(moved.get(), kept);
  }
  EXPECT_EQ(HostCloseDatabase(kept), kHostErrBadHandle);  // closed when the owner went

  HostDatabase db;
  ASSERT_EQ(HostOpenDatabase("owned", db.Receive()), kHostOk);
  EXPECT_EQ(db.Close(), kHostOk);
  EXPECT_EQ(db.Close(), kHostOk);  // nothing held: nothing to close
  EXPECT_NE(HostOpenDatabase("missing", db.Receive()), kHostOk);
  EXPECT_FALSE(db);
  HostDatabase stale(kept);  // the host's answer of a failed close comes back
  EXPECT_EQ(stale.Close(), kHostErrBadHandle);
}

}  // namespace

/*
 * Drives databases and documents through the public Host calls against a real file made anew for
 * each test, and checks what a later read gets back. Documents are changed in memory through a
 * handle and reach the file on update, so the helpers close their handle and open a new one to see
 * what was stored. The last tests fork writers that open the database for themselves, and check
 * that a kill or a second writer leaves no half-written or lost document.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/host.h"
#include "host/test_support.h"
#include "os/clock.h"
#include "os/fake_clock.h"

namespace host {
namespace {

// Holds one open database per test. The helpers work through document handles of their own, so a
// test can mix them with handles it keeps open itself.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HostCreateDatabase("test.kvd", kHostDatabaseClass, 1), 0);
    // Opened under another spelling than it was created with: letter case is ignored and the
    // missing extension is filled in.
    ASSERT_EQ(HostOpenDatabase("TEST", &db_), 0);
  }
  // Stores a document with one text item and returns its id, which stays valid after the handle is
  // closed. It uses EXPECT because ASSERT cannot be used in a function that returns a value.
  DocumentId NewDocument(std::string_view name, std::string_view value) {
    HostHandle doc = 0;
    EXPECT_EQ(HostCreateDocument(db_, &doc), 0);
    EXPECT_EQ(HostSetItemText(doc, name, value), 0);
    EXPECT_EQ(HostUpdateDocument(doc, 0), 0);
    // Taken after the update, which stores the document, and before the close, which ends the
    // handle.
    DocumentId id = HostDocumentId(doc);
    EXPECT_EQ(HostCloseDocument(doc), 0);
    return id;
  }
  // Reads one item as stored, through a fresh handle. A deleted document gives a text of its own,
  // so it cannot be mistaken for a missing item, which gives an empty string.
  std::string Text(DocumentId id, std::string_view name) {
    HostHandle doc = 0;
    if (HostOpenDocument(db_, id, 0, &doc) != 0) return "<no document>";
    char buffer[256];
    HostGetItemText(doc, name, buffer, sizeof buffer);
    (void)HostCloseDocument(doc);
    return buffer;
  }

  TempInstallation inst_;
  HostHandle db_ = 0;
};

// Writes items of different types, closes the document, and reads them back, also as a type they
// were not written as. Numbers are read leniently, with a default for what does not convert; times
// are not converted.
TEST_F(StoreTest, ItemsKeepTheirTypesAcrossAWrite) {
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(db_, &doc), 0);
  HostTimeDate when{123456, 2461000};
  ASSERT_EQ(HostSetItemText(doc, "Type", "PagerV1S"), 0);
  ASSERT_EQ(HostSetItemNumber(doc, "PagerMessageLength", 80), 0);
  ASSERT_EQ(HostSetItemNumber(doc, "Big", 1e12), 0);
  ASSERT_EQ(HostSetItemTime(doc, "Sent", when), 0);
  ASSERT_EQ(HostSetItemText(doc, "Digits", " 42 "), 0);
  ASSERT_EQ(HostUpdateDocument(doc, 0), 0);
  DocumentId id = HostDocumentId(doc);
  ASSERT_EQ(HostCloseDocument(doc), 0);

  ASSERT_EQ(HostOpenDocument(db_, id, 0, &doc), 0);
  // The presence check returns a status, so 0 means the item is there.
  EXPECT_EQ(HostItemIsPresent(doc, "type"), 0);
  EXPECT_EQ(HostItemIsPresent(doc, "Absent"), kHostErrItemNotFound);
  char small[5];
  // Five bytes hold four characters and the terminator, so "PagerV1S" is cut to "Page". The result
  // is the number of characters copied, not the full length.
  EXPECT_EQ(HostGetItemText(doc, "TYPE", small, sizeof small), 4);
  EXPECT_STREQ(small, "Page");
  EXPECT_EQ(HostGetItemText(doc, "Absent", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(HostGetItemNumber(doc, "PagerMessageLength", 0), 80);
  // 1e12 does not fit into 32 bits and is limited to the largest value instead of wrapping.
  EXPECT_EQ(HostGetItemNumber(doc, "Big", 0), INT32_MAX);
  // Text converts when it is a number with blanks around it: " 42 " gives 42, while "PagerV1S"
  // below gives the caller's default.
  EXPECT_EQ(HostGetItemNumber(doc, "Digits", 0), 42);
  EXPECT_EQ(HostGetItemNumber(doc, "Type", -1), -1);
  EXPECT_EQ(HostGetItemNumber(doc, "Absent", 7), 7);
  HostTimeDate read{};
  EXPECT_EQ(HostGetItemTime(doc, "Sent", &read), 0);
  EXPECT_EQ(HostCompareTime(read, when), 0);
  // An item of another type counts as not found when a time is asked for.
  EXPECT_EQ(HostGetItemTime(doc, "Type", &read), kHostErrItemNotFound);
  EXPECT_EQ(HostCloseDocument(doc), 0);
}

// Closing without an update throws the change away.
TEST_F(StoreTest, ChangesReachTheFileOnlyThroughUpdate) {
  DocumentId id = NewDocument("Name", "old");
  HostHandle doc = 0;
  ASSERT_EQ(HostOpenDocument(db_, id, 0, &doc), 0);
  ASSERT_EQ(HostSetItemText(doc, "Name", "unsaved"), 0);
  ASSERT_EQ(HostCloseDocument(doc), 0);
  EXPECT_EQ(Text(id, "Name"), "old");
}

TEST_F(StoreTest, ModifiedTimeFollowsDocumentChangesOnly) {
  // A clock moved by hand puts a known gap between the steps, so an unchanged time means it was
  // really left alone and not just written twice within one tick.
  os::FakeClock clock;
  os::ScopedClock scoped(clock);
  HostTimeDate before{}, after{};
  NewDocument("A", "1");
  ASSERT_EQ(HostDatabaseModifiedTime(db_, &before), 0);
  clock.Advance(5000);
  ASSERT_EQ(HostSetDatabaseHeader(db_, "Title"), 0);
  ASSERT_EQ(HostDatabaseModifiedTime(db_, &after), 0);
  // The title was set after the clock had moved on, yet the time is still that of the first
  // document.
  EXPECT_EQ(HostCompareTime(after, before), 0);
  DocumentId id = NewDocument("B", "2");
  ASSERT_EQ(HostDatabaseModifiedTime(db_, &after), 0);
  EXPECT_GT(HostCompareTime(after, before), 0);
  clock.Advance(5000);
  before = after;
  ASSERT_EQ(HostDeleteDocument(db_, id, 0), 0);
  ASSERT_EQ(HostDatabaseModifiedTime(db_, &after), 0);
  EXPECT_GT(HostCompareTime(after, before), 0);
}

// Links a response to its main document before storing it, then deletes the main one. The
// unrelated document shows that the deletion reaches no further than the responses.
TEST_F(StoreTest, DeletingAMainDocumentTakesItsResponses) {
  DocumentId main = NewDocument("Name", "main");
  DocumentId other = NewDocument("Name", "other");
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(db_, &doc), 0);
  ASSERT_EQ(HostSetItemText(doc, "Name", "response"), 0);
  ASSERT_EQ(HostSetDocumentParent(doc, main), 0);
  ASSERT_EQ(HostUpdateDocument(doc, 0), 0);
  DocumentId response = HostDocumentId(doc);
  ASSERT_EQ(HostCloseDocument(doc), 0);
  ASSERT_EQ(HostDeleteDocument(db_, main, 1), 0);
  EXPECT_EQ(Text(main, "Name"), "<no document>");
  EXPECT_EQ(Text(response, "Name"), "<no document>");
  EXPECT_EQ(Text(other, "Name"), "other");
  EXPECT_EQ(HostDeleteDocument(db_, main, 1), kHostErrNoSuchDocument);
}

// A title that is too long or holds a line break is refused as a whole, not shortened or cleaned,
// and the earlier title stays in place.
TEST_F(StoreTest, HeaderHoldsTheTitleWithinItsSize) {
  char header[kHostHeaderSize];
  ASSERT_EQ(HostSetDatabaseHeader(db_, "Pager Log"), 0);
  ASSERT_EQ(HostGetDatabaseHeader(db_, header, sizeof header), 0);
  EXPECT_STREQ(header, "Pager Log");
  EXPECT_EQ(HostSetDatabaseHeader(db_, std::string(200, 'x')), kHostErrBadArgument);
  EXPECT_EQ(HostSetDatabaseHeader(db_, "a\nb"), kHostErrBadArgument);
  ASSERT_EQ(HostGetDatabaseHeader(db_, header, sizeof header), 0);
  EXPECT_STREQ(header, "Pager Log");
}

// An unknown document in a good database and an unknown database handle give different statuses,
// so a caller can tell missing data from a wrong call.
TEST_F(StoreTest, BadHandlesAndMissingThingsGiveStatuses) {
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(db_, &doc), 0);
  EXPECT_EQ(HostOpenDocument(db_, 999, 0, &doc), kHostErrNoSuchDocument);
  EXPECT_EQ(HostOpenDocument(4242, 1, 0, &doc), kHostErrBadHandle);
  // A document handle is no database handle, nor the other way round.
  HostHandle other = 0;
  EXPECT_EQ(HostCreateDocument(doc, &other), kHostErrBadHandle);
  EXPECT_EQ(HostSetItemText(db_, "A", "b"), kHostErrBadHandle);
  uint16_t build;
  EXPECT_EQ(HostGetBuildNumber(doc, &build), kHostErrBadHandle);
  // Closing the database ends what hangs on it.
  ASSERT_EQ(HostCloseDatabase(db_), 0);
  EXPECT_EQ(HostSetItemText(doc, "A", "b"), kHostErrBadHandle);
  EXPECT_EQ(HostUpdateDocument(doc, 0), kHostErrBadHandle);
  EXPECT_EQ(HostCloseDatabase(db_), kHostErrBadHandle);
  // The handle is closed already; 0 stands for no database.
  db_ = 0;
}

// Creating does not replace an existing file, and opening or deleting does not create one.
TEST_F(StoreTest, CreateOpenDelete) {
  EXPECT_EQ(HostCreateDatabase("test.kvd", kHostDatabaseClass, 0), kHostErrFileExists);
  HostHandle db = 0;
  EXPECT_EQ(HostOpenDatabase("missing", &db), kHostErrNoSuchFile);
  EXPECT_EQ(HostDeleteDatabase("missing.kvd"), kHostErrNoSuchFile);
  // Names are found ignoring letter case; a name without extension is .kvd.
  ASSERT_EQ(HostCreateDatabase("PageLog.KVT", kHostDatabaseClass, 0), 0);
  ASSERT_EQ(HostOpenDatabase("pagelog.kvt", &db), 0);
  ASSERT_EQ(HostCloseDatabase(db), 0);
  // A full path is accepted as well as a bare name, and letter case is ignored here too. The check
  // below uses the spelling the file was created with.
  ASSERT_EQ(HostDeleteDatabase(inst_.DataPath("PAGELOG.Kvt")), 0);
  EXPECT_FALSE(std::filesystem::exists(inst_.DataPath("PageLog.KVT")));
}

TEST_F(StoreTest, FilesThatAreNoDatabasesGiveAStatus) {
  std::string good = os::ReadFile(inst_.DataPath("test.kvd"));
  // Makes sure the cut copies below are real cuts: half of the file is then still longer than the
  // 100 bytes of the shortest piece.
  ASSERT_GT(good.size(), 4096u);
  // Each case fails differently. SQLite itself takes an empty file for a new, empty database, so
  // refusing it is up to the host; the two cut files begin with a genuine SQLite header and give
  // themselves away only by what is missing after it.
  struct Case {
    const char* label;
    std::string content;
  } cases[] = {
      {"text file", "Directory=/tmp\n"},
      {"empty file", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"cut to its header", good.substr(0, 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    os::WriteFile(inst_.DataPath("bad.kvd"), c.content);
    HostHandle db = 0;
    EXPECT_EQ(HostOpenDatabase("bad", &db), kHostErrNotDatabase);
    // A failed open leaves no handle behind that a caller could go on to use.
    EXPECT_EQ(db, 0);
  }
}

// Child processes that write documents while the test looks on.
pid_t Fork(const std::function<void()>& child) {
  // The child runs its function and ends with _exit, so it does not return into the test and run
  // the remaining ones a second time. A child can report a failed step by calling _exit with its
  // own code first.
  pid_t pid = fork();
  if (pid == 0) {
    child();
    _exit(0);
  }
  return pid;
}

// Every update sets 50 items to the same round number, so a half-done write would show as mixed
// values: if Item0 reads 17, Item49 must read 17 too.
TEST_F(StoreTest, AKilledWriterLeavesTheOldOrTheNewDocument) {
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(db_, &doc), 0);
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(HostSetItemText(doc, "Item" + std::to_string(i), "0"), 0);
  ASSERT_EQ(HostUpdateDocument(doc, 0), 0);
  DocumentId id = HostDocumentId(doc);
  ASSERT_EQ(HostCloseDocument(doc), 0);

  pid_t pid = Fork([&] {
    HostHandle db = 0, d = 0;
    // Opens its own connection, because an SQLite connection must not be carried over a fork.
    if (HostOpenDatabase("test", &db) != 0 || HostOpenDocument(db, id, 0, &d) != 0) _exit(2);
    for (int round = 1;; ++round) {
      for (int i = 0; i < 50; ++i)
        (void)HostSetItemText(d, "Item" + std::to_string(i), std::to_string(round));
      if (HostUpdateDocument(d, 0) != 0) _exit(3);
    }
  });
  ASSERT_GT(pid, 0);
  usleep(300 * 1000);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // The writer loops until something fails, so an end by signal proves it was still updating. An
  // exit code of 2 or 3 would mean that it stopped by itself.
  ASSERT_TRUE(WIFSIGNALED(status));

  ASSERT_EQ(HostOpenDocument(db_, id, 0, &doc), 0);
  char first[32], item[32];
  HostGetItemText(doc, "Item0", first, sizeof first);
  // "0" is the value from before the fork. Finding it would make the comparison below pass without
  // having tested anything.
  EXPECT_NE(std::string(first), "0") << "the writer made no update before it was killed";
  for (int i = 0; i < 50; ++i) {
    ASSERT_GT(HostGetItemText(doc, "Item" + std::to_string(i), item, sizeof item), 0);
    EXPECT_STREQ(item, first) << "item " << i;
  }
  EXPECT_EQ(HostCloseDocument(doc), 0);
}

// Two writers share the file but not a document, so their updates have to take turns without
// either failing or overwriting the other's work.
TEST_F(StoreTest, TwoProcessesUpdatingDifferentDocumentsLoseNothing) {
  DocumentId a = NewDocument("Count", "0");
  DocumentId b = NewDocument("Count", "0");
  constexpr int kRounds = 100;
  auto writer = [&](DocumentId id) {
    return Fork([&, id] {
      HostHandle db = 0;
      if (HostOpenDatabase("test", &db) != 0) _exit(2);
      for (int i = 1; i <= kRounds; ++i) {
        HostHandle d = 0;
        // Opened anew in each round, so the count comes from the file and not from memory. A
        // single lost update would leave the final count below 100.
        if (HostOpenDocument(db, id, 0, &d) != 0) _exit(3);
        int n = HostGetItemNumber(d, "Count", -1);
        (void)HostSetItemText(d, "Count", std::to_string(n + 1));
        // A writer that gave up because the other held the file would end here with code 4 and
        // fail the exit checks below.
        if (HostUpdateDocument(d, 0) != 0) _exit(4);
        (void)HostCloseDocument(d);
      }
      _exit(0);
    });
  };
  // Both are started before either is waited for, so that their rounds can overlap.
  pid_t pa = writer(a), pb = writer(b);
  int sa = 0, sb = 0;
  waitpid(pa, &sa, 0);
  waitpid(pb, &sb, 0);
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
  EXPECT_EQ(Text(a, "Count"), std::to_string(kRounds));
  EXPECT_EQ(Text(b, "Count"), std::to_string(kRounds));
}

}  // namespace
}  // namespace host

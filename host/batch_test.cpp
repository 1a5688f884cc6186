// Batches: the writes of a batch are stored together at the commit, or
// not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/internal/databases.h"
#include "host/test_support.h"

namespace host {
namespace {

// Each test has two handles on one database: db_ does the writing, and other_ shows what another
// connection can see of it.
class BatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HostCreateDatabase("log.kvd", kHostDatabaseClass, 0), 0);
    ASSERT_EQ(HostOpenDatabase("log", &db_), 0);
    ASSERT_EQ(HostOpenDatabase("log", &other_), 0);  // another connection
  }

  // The checks are EXPECT and not ASSERT because gtest's ASSERT macros return without a value,
  // which a function returning an id cannot do.
  static DocumentId Add(HostHandle db, std::string_view text) {
    HostHandle doc = 0;
    EXPECT_EQ(HostCreateDocument(db, &doc), 0);
    EXPECT_EQ(HostSetItemText(doc, "Text", text), 0);
    EXPECT_EQ(HostUpdateDocument(doc, 0), 0);
    DocumentId id = HostDocumentId(doc);
    EXPECT_EQ(HostCloseDocument(doc), 0);
    return id;
  }
  static size_t Count(HostHandle db) {
    std::vector<DocumentId> ids;
    EXPECT_EQ(DatabaseStore(db)->List(kNoteClassDocument, &ids), 0);
    return ids.size();
  }

  TempInstallation inst_;
  HostHandle db_ = 0, other_ = 0;
};

TEST_F(BatchTest, WritesAreSeenByOthersOnlyOnceCommitted) {
  DocumentId old = Add(db_, "old");
  ASSERT_EQ(HostBeginBatch(db_), 0);
  Add(db_, "one");
  Add(db_, "two");
  ASSERT_EQ(HostDeleteDocument(db_, old, 0), 0);
  // One old document plus two added minus the one deleted makes 2, while the other connection
  // still counts the old one alone.
  EXPECT_EQ(Count(db_), 2u);     // the batch's own connection sees them
  EXPECT_EQ(Count(other_), 1u);  // others do not, yet
  ASSERT_EQ(HostCommitBatch(db_), 0);
  EXPECT_EQ(Count(other_), 2u);
  // The first commit ended the batch, so there is none left to commit.
  EXPECT_EQ(HostCommitBatch(db_), kHostErrBadArgument);
}

TEST_F(BatchTest, AbortClosingOrDyingUndoesTheWholeBatch) {
  ASSERT_EQ(HostBeginBatch(db_), 0);
  Add(db_, "one");
  // A second begin is refused but leaves the running batch as it was: the abort that follows
  // succeeds and undoes "one".
  EXPECT_EQ(HostBeginBatch(db_), kHostErrBadArgument);
  EXPECT_EQ(HostAbortBatch(db_), 0);
  EXPECT_EQ(Count(db_), 0u);
  EXPECT_EQ(HostAbortBatch(db_), kHostErrBadArgument);

  HostHandle closed = 0;
  ASSERT_EQ(HostOpenDatabase("log", &closed), 0);
  ASSERT_EQ(HostBeginBatch(closed), 0);
  Add(closed, "one");
  // Closed without a commit, so its document is dropped; the count has to go through other_, as
  // this handle is no longer usable.
  ASSERT_EQ(HostCloseDatabase(closed), 0);
  EXPECT_EQ(Count(other_), 0u);

  // A process killed inside its batch leaves a journal that the next
  // reader rolls back.
  int ready[2];
  // The child writes one byte here once its documents are in the batch. Without that wait the kill
  // could come before anything was written.
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child opens a connection of its own instead of using the inherited handles, and leaves
    // by _exit so as not to run the parent's test teardown.
    HostHandle db = 0;
    if (HostOpenDatabase("log", &db) != 0 || HostBeginBatch(db) != 0) _exit(1);
    for (int i = 0; i < 50; ++i) Add(db, std::string(2000, 'x'));
    (void)!write(ready[1], "r", 1);
    // Keeps the batch open, neither committed nor aborted, until the signal comes.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  kill(pid, SIGKILL);
  // Once the child is reaped its files and locks are released, so the count below meets only what
  // it left on disk.
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(Count(other_), 0u);
  // The database must also take new writes after the rollback.
  EXPECT_NE(Add(other_, "after"), 0u);
}

TEST_F(BatchTest, AFailedWriteLeavesTheRestOfTheBatch) {
  DocumentId gone = Add(db_, "gone");
  HostHandle doc = 0;
  ASSERT_EQ(HostOpenDocument(db_, gone, 0, &doc), 0);
  ASSERT_EQ(HostBeginBatch(db_), 0);
  ASSERT_EQ(HostDeleteDocument(db_, gone, 0), 0);
  // The document was opened before the batch deleted it, so the update finds nothing to write to.
  // The error does not end the batch: the deletion and "kept" are both committed, which leaves 1.
  EXPECT_EQ(HostUpdateDocument(doc, 0), kHostErrNoSuchDocument);
  Add(db_, "kept");
  ASSERT_EQ(HostCommitBatch(db_), 0);
  EXPECT_EQ(Count(other_), 1u);
  EXPECT_EQ(HostCloseDocument(doc), 0);
  EXPECT_EQ(HostBeginBatch(0), kHostErrBadHandle);
}

TEST_F(BatchTest, RemovalsFromAMailFileInOneBatch) {
  HostHandle file = 0, db = 0;
  ASSERT_EQ(HostMailCreateFile("pager.box", "", "Pager", &file), 0);
  // A second connection to the mail file's database, so its counts show only what has been
  // committed.
  ASSERT_EQ(HostOpenDatabase("pager.box", &db), 0);
  Add(db, "first");
  Add(db, "second");
  HostHandle list = 0;
  DocumentId* ids = nullptr;
  uint16_t count = 0;
  ASSERT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(HostMailCommitBatch(file), kHostErrBadArgument);
  // The abort goes first, so both messages are still there for the round that commits. The same
  // list serves both rounds, its positions 0 and 1 unchanged by the removals.
  for (bool commit : {false, true}) {
    ASSERT_EQ(HostMailBeginBatch(file), 0);
    ASSERT_EQ(HostMailRemoveMessage(file, list, 0), 0);
    ASSERT_EQ(HostMailRemoveMessage(file, list, 1), 0);
    EXPECT_EQ(Count(db), 2u);
    ASSERT_EQ(commit ? HostMailCommitBatch(file) : HostMailAbortBatch(file), 0);
    EXPECT_EQ(Count(db), commit ? 0u : 2u);
  }
  EXPECT_EQ(HostFreeMemory(list), 0);
  EXPECT_EQ(HostMailCloseFile(file), 0);
}

}  // namespace
}  // namespace host

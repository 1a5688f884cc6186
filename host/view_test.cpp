/*
 * Runs the host's view functions end to end on a real database in a temporary installation. The
 * fixture writes a small design into the database; each test then stores documents, opens a view
 * and compares what comes back with the ids it kept. A HostViewPosition carries the walk from one
 * read to the next, so the order of the reads matters. Documents have to be stored before the view
 * is opened, because an open view does not pick up later ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/design_source.h"
#include "host/host.h"
#include "host/internal/databases.h"
#include "host/test_support.h"

namespace host {
namespace {

// The first view takes either of two Type values and nests responses under their parents. The
// second has a title and an alias, and selects on the mere presence of PagerPIN. The form is there
// to be found by name and then refused as a view.
constexpr std::string_view kDesign = R"(
view Pager Gateway
  select Type = PagerV1M; PagerV1S
  sort PagerServer, PagerDomain
  hierarchical

view ($PagerPerson)|PagerPerson
  select PagerPIN
  sort PagerPIN

form Person
  text Type = Person
)";

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HostCreateDatabase("names.kvd", kHostDatabaseClass, 0), 0);
    // Opened as NAMES though created as names.kvd, so the lookup has to ignore case and supply the
    // extension.
    ASSERT_EQ(HostOpenDatabase("NAMES", &db_), 0);
    DesignSource source;
    std::string error;
    ASSERT_TRUE(ParseDesignSource(kDesign, "names.design", &source, &error)) << error;
    ASSERT_EQ(WriteDesignSource(db_, source), 0);
  }

  // Stores one document and gives its id; a parent of 0 makes it a main document, any other id a
  // response to that document. The checks are EXPECT because ASSERT can only be used in functions
  // returning void. The id is read before the close, while the handle is still valid.
  DocumentId Add(std::vector<std::pair<std::string, std::string>> items, DocumentId parent = 0) {
    HostHandle doc = 0;
    EXPECT_EQ(HostCreateDocument(db_, &doc), 0);
    for (auto& [name, value] : items) EXPECT_EQ(HostSetItemText(doc, name, value), 0);
    EXPECT_EQ(HostSetDocumentParent(doc, parent), 0);
    EXPECT_EQ(HostUpdateDocument(doc, 0), 0);
    DocumentId id = HostDocumentId(doc);
    EXPECT_EQ(HostCloseDocument(doc), 0);
    return id;
  }

  HostHandle Open(std::string_view name) {
    DocumentId id = 0;
    EXPECT_EQ(HostFindView(db_, name, &id), 0);
    HostHandle view = 0;
    EXPECT_EQ(HostOpenView(db_, id, 0, &view), 0);
    return view;
  }

  // One read as the gateway's walk makes it: move one entry in the mode,
  // return one entry. Gives the DocumentId, 0 when nothing came back.
  DocumentId Read(HostHandle view, HostViewPosition* pos, uint16_t mode) {
    HostHandle buffer = 0;
    uint32_t count = 0;
    EXPECT_EQ(HostReadViewEntries(view, pos, mode, 1, mode, 1, kReadIds, &buffer, &count), 0);
    if (count == 0) {
      // An empty result must not hand out a buffer, so there is nothing to free on this path.
      EXPECT_EQ(buffer, 0);
      return 0;
    }
    EXPECT_EQ(count, 1u);
    // With kReadIds alone the buffer is a plain array of DocumentId.
    DocumentId id = static_cast<DocumentId*>(HostLockMemory(buffer))[0];
    EXPECT_EQ(HostUnlockMemory(buffer), 0);
    EXPECT_EQ(HostFreeMemory(buffer), 0);
    return id;
  }

  TempInstallation inst_;
  HostHandle db_ = 0;
};

TEST_F(ViewTest, GatewayWalkFindsItsOwnDocumentAndItsServices) {
  DocumentId other = Add({{"Type", "PagerV1M"}, {"PagerServer", "Alpha"}});
  Add({{"Type", "PagerV1S"}, {"PagerDomain", "alpha.page"}}, other);
  DocumentId own = Add({{"Type", "PagerV1M"}, {"PagerServer", "hub"}});
  // Written out of order: the view sorts responses by their own keys.
  DocumentId second = Add({{"Type", "PagerV1S"}, {"PagerDomain", "skytel"}}, own);
  // The lower-case Type must still be selected, and PageNet must come before skytel although it
  // was stored later.
  DocumentId first = Add({{"Type", "pagerv1s"}, {"PagerDomain", "PageNet"}}, own);
  Add({{"Type", "Person"}, {"PagerServer", "Hub"}});  // not selected
  // Alpha, hub, Zulu is the order when case is ignored; comparing raw bytes would put Zulu ahead
  // of hub.
  DocumentId last = Add({{"Type", "PagerV1M"}, {"PagerServer", "Zulu"}});

  HostHandle view = Open("pager gateway");
  HostViewPosition pos;
  EXPECT_EQ(Read(view, &pos, kNavCurrentMain), other);
  EXPECT_EQ(Read(view, &pos, kNavNextMain), own);
  EXPECT_EQ(Read(view, &pos, kNavFirstChild), first);
  EXPECT_EQ(Read(view, &pos, kNavNext), second);
  // kNavNext goes down the view regardless of level, so after the last response it climbs back to
  // the next main document.
  EXPECT_EQ(Read(view, &pos, kNavNext), last);
  EXPECT_EQ(Read(view, &pos, kNavNext), 0u);
  // Reading again past the end must keep giving nothing.
  EXPECT_EQ(Read(view, &pos, kNavNext), 0u);

  // A main-level walk passes over the responses; a document without
  // children has no first child.
  pos = {};
  EXPECT_EQ(Read(view, &pos, kNavCurrentMain), other);
  EXPECT_EQ(Read(view, &pos, kNavNextMain), own);
  EXPECT_EQ(Read(view, &pos, kNavNextMain), last);
  EXPECT_EQ(Read(view, &pos, kNavFirstChild), 0u);
  EXPECT_EQ(Read(view, &pos, kNavNextMain), 0u);

  // Levels come with the ids when asked for.
  pos = {};
  HostHandle buffer = 0;
  uint32_t count = 0;
  ASSERT_EQ(HostReadViewEntries(view, &pos, kNavNext, 0, kNavNext, 100, kReadIds | kReadLevels,
                                &buffer, &count),
            0);
  ASSERT_EQ(count, 6u);
  // Asking for levels too changes the record in the buffer from a bare id to a HostViewEntry.
  auto* entries = static_cast<HostViewEntry*>(HostLockMemory(buffer));
  std::vector<uint16_t> levels;
  for (uint32_t i = 0; i < count; ++i) levels.push_back(entries[i].level);
  // Other and its response, own and its two responses, then last: 0 1, 0 1 1, 0. The Person
  // document is absent.
  EXPECT_EQ(levels, (std::vector<uint16_t>{0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(entries[5].id, last);
  // The position counts entries from 1, so after all six are read it stands on 6.
  EXPECT_EQ(pos.entry, 6u);
  EXPECT_EQ(HostFreeMemory(buffer), 0);
  EXPECT_EQ(HostCloseView(view), 0);
}

TEST_F(ViewTest, SelectionMatchesListsPaddingAndCase) {
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(db_, &doc), 0);
  ASSERT_EQ(HostSetItemText(doc, "PagerServer", "a"), 0);
  // One matching value in a list is enough: the first value here does not match, the second does.
  DocumentNote(doc)->Set(Item::TextList("Type", {"Other", "PagerV1M"}));
  ASSERT_EQ(HostUpdateDocument(doc, 0), 0);
  DocumentId listed = HostDocumentId(doc);
  ASSERT_EQ(HostCloseDocument(doc), 0);
  DocumentId padded = Add({{"Type", " pagerv1m "}, {"PagerServer", "b"}});
  // Neither of these two may appear: PagerV1 is only the beginning of a wanted value, and the
  // other document has no Type item at all.
  Add({{"Type", "PagerV1"}, {"PagerServer", "c"}});
  Add({{"Kind", "PagerV1M"}, {"PagerServer", "d"}});
  HostHandle view = Open("Pager Gateway");
  HostViewPosition pos;
  EXPECT_EQ(Read(view, &pos, kNavNextMain), listed);
  EXPECT_EQ(Read(view, &pos, kNavNextMain), padded);
  EXPECT_EQ(Read(view, &pos, kNavNextMain), 0u);
  EXPECT_EQ(HostCloseView(view), 0);
}

TEST_F(ViewTest, WalkOfAnEmptyViewAndBadArguments) {
  HostHandle view = Open("Pager Gateway");
  HostViewPosition pos;
  EXPECT_EQ(Read(view, &pos, kNavCurrentMain), 0u);
  HostHandle buffer = 0;
  uint32_t count = 0;
  EXPECT_EQ(HostReadViewEntries(view, &pos, 99, 1, 1, 1, kReadIds, &buffer, &count),
            kHostErrBadArgument);
  // A valid handle of the wrong kind, here the database, has to be refused as well.
  EXPECT_EQ(HostReadViewEntries(db_, &pos, 1, 1, 1, 1, kReadIds, &buffer, &count),
            kHostErrBadHandle);
  EXPECT_EQ(HostCloseView(view), 0);
  EXPECT_EQ(HostCloseView(view), kHostErrBadHandle);
}

TEST_F(ViewTest, KeyLookupIgnoresCaseAndCountsMatches) {
  Add({{"PagerPIN", "5551000"}, {"Name", "first"}});
  DocumentId upper = Add({{"PagerPIN", "AB12"}, {"Name", "upper"}});
  DocumentId lower = Add({{"PagerPIN", "ab12"}, {"Name", "lower"}});
  Add({{"PagerPIN", "zz"}});
  Add({{"Name", "no pin"}});
  HostHandle view = Open("PagerPerson");  // by its alias

  HostViewPosition pos;
  uint32_t matches = 0;
  ASSERT_EQ(HostFindViewKey(view, "aB12", kFindCaseInsensitive, &pos, &matches), 0);
  EXPECT_EQ(matches, 2u);
  HostHandle buffer = 0;
  uint32_t count = 0;
  // Skipping 0 entries returns the entry the lookup stopped on; skipping 1 would step past it.
  ASSERT_EQ(HostReadViewEntries(view, &pos, kNavNext, 0, kNavNext, 1, kReadIds, &buffer, &count), 0);
  ASSERT_EQ(count, 1u);
  // The first in view order: equal keys stand in the order they were made.
  EXPECT_EQ(static_cast<DocumentId*>(HostLockMemory(buffer))[0], upper);
  EXPECT_EQ(HostFreeMemory(buffer), 0);

  // Without the flag case counts, so AB12 no longer matches and only the lower-case document is
  // left.
  ASSERT_EQ(HostFindViewKey(view, "ab12", 0, &pos, &matches), 0);
  EXPECT_EQ(matches, 1u);
  ASSERT_EQ(HostReadViewEntries(view, &pos, kNavNext, 0, kNavNext, 1, kReadIds, &buffer, &count), 0);
  EXPECT_EQ(static_cast<DocumentId*>(HostLockMemory(buffer))[0], lower);
  EXPECT_EQ(HostFreeMemory(buffer), 0);

  // A key has to match in full: ab1 does not find ab12, and an empty key finds nothing.
  EXPECT_EQ(HostFindViewKey(view, "ab1", kFindCaseInsensitive, &pos, &matches), kHostErrNotFound);
  EXPECT_EQ(matches, 0u);
  EXPECT_EQ(HostFindViewKey(view, "", kFindCaseInsensitive, &pos, &matches), kHostErrNotFound);
  EXPECT_EQ(HostCloseView(view), 0);
}

TEST_F(ViewTest, DesignElementsByName) {
  DocumentId id = 0;
  EXPECT_EQ(HostFindView(db_, "($PagerPerson)", &id), 0);
  EXPECT_EQ(HostFindView(db_, "Missing View", &id), kHostErrNotFound);
  // The lookup by name also finds forms; it is the open that tells a form from a view.
  ASSERT_EQ(HostFindView(db_, "person", &id), 0);
  HostHandle view = 0;
  EXPECT_EQ(HostOpenView(db_, id, 0, &view), kHostErrNotView);
  EXPECT_EQ(HostOpenView(db_, 9999, 0, &view), kHostErrNotFound);
  // A view is a snapshot of its documents when it was opened.
  HostHandle open = Open("($PagerPerson)");
  Add({{"PagerPIN", "1"}});
  HostViewPosition pos;
  uint32_t matches = 0;
  EXPECT_EQ(HostFindViewKey(open, "1", 0, &pos, &matches), kHostErrNotFound);
  EXPECT_EQ(HostCloseView(open), 0);
  // Opening again takes a new snapshot, which now holds the added document.
  open = Open("($PagerPerson)");
  EXPECT_EQ(HostFindViewKey(open, "1", 0, &pos, &matches), 0);
  EXPECT_EQ(HostCloseView(open), 0);
}

}  // namespace
}  // namespace host

// Views kept between opens: after any change, by this process or another,
// an open shows what a fresh build of the view would show.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/design_source.h"
#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/view_index.h"
#include "host/test_support.h"

namespace host {
namespace {

// The first view selects on Type and nests responses; the second takes any document with a PIN. A
// document can therefore stand in one, both or neither.
constexpr std::string_view kDesign = R"(
view Pager Gateway
  select Type = PagerV1M; PagerV1S
  sort PagerServer, PagerDomain
  hierarchical

view ($PagerPerson)
  select PagerPIN
  sort PagerPIN
)";

// The tests change documents and compare two descriptions of each view: one from HostOpenView,
// which may reuse a kept index, and one from an index built from the file on the spot. Any
// difference means that the kept index missed a change.
class ViewCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HostCreateDatabase("names.kvd", kHostDatabaseClass, 0), 0);
    // Opened without the extension and in capitals, so the name is matched regardless of both.
    ASSERT_EQ(HostOpenDatabase("NAMES", &db_), 0);
    Design(kDesign);
  }

  void Design(std::string_view text) {
    DesignSource source;
    std::string error;
    ASSERT_TRUE(ParseDesignSource(text, "names.design", &source, &error)) << error;
    ASSERT_EQ(WriteDesignSource(db_, source), 0);
  }

  // Creates (id 0) or changes a document; an empty value removes the item.
  DocumentId Write(DocumentId id, std::vector<std::pair<std::string, std::string>> items,
                   DocumentId parent = 0) {
    HostHandle doc = 0;
    EXPECT_EQ(id == 0 ? HostCreateDocument(db_, &doc) : HostOpenDocument(db_, id, 0, &doc), 0);
    for (auto& [name, value] : items) {
      if (value.empty()) {
        // Removed from the note directly, so the item is absent rather than present with empty
        // text.
        DocumentNote(doc)->Remove(name);
      } else {
        EXPECT_EQ(HostSetItemText(doc, name, value), 0);
      }
    }
    // A new document gets its parent set even when that is 0. For an existing one, 0 means "leave
    // the parent alone", so this helper cannot move a response back to the main level.
    if (parent != 0 || id == 0) {
      EXPECT_EQ(HostSetDocumentParent(doc, parent), 0);
    }
    EXPECT_EQ(HostUpdateDocument(doc, 0), 0);
    DocumentId written = HostDocumentId(doc);
    EXPECT_EQ(HostCloseDocument(doc), 0);
    return written;
  }

  HostHandle Open(std::string_view name) {
    DocumentId id = 0;
    EXPECT_EQ(HostFindView(db_, name, &id), 0);
    HostHandle view = 0;
    EXPECT_EQ(HostOpenView(db_, id, 0, &view), 0);
    return view;
  }

  // Every entry with its level and where each navigation mode leads from it.
  static std::string Describe(const ViewIndex& index) {
    std::string out;
    bool bad = false;
    // Entries count from 1; a 0 in the output means that the mode leads nowhere from there.
    for (uint32_t p = 1; p <= index.size(); ++p) {
      const ViewNode* e = index.At(p);
      out += std::to_string(e->id) + "@" + std::to_string(e->level) + " main " +
             std::to_string(index.Step(p, kNavCurrentMain, &bad)) + " next " +
             std::to_string(index.Step(p, kNavNextMain, &bad)) + " child " +
             std::to_string(index.Step(p, kNavFirstChild, &bad)) + "\n";
    }
    return out;
  }

  // The view as opened, and as a fresh build from the file shows it.
  std::string Opened(std::string_view name) {
    HostHandle view = Open(name);
    // The index belongs to the open view, so it is described before the view is closed.
    std::string out = Describe(*ViewIndexOf(view));
    EXPECT_EQ(HostCloseView(view), 0);
    return out;
  }
  // Goes past HostOpenView and its kept indexes: it reads the design note and builds a new
  // ViewIndex from the store.
  std::string Fresh(std::string_view name) {
    DocumentId id = 0;
    EXPECT_EQ(HostFindView(db_, name, &id), 0);
    Note note;
    ViewDesign design;
    EXPECT_EQ(DatabaseStore(db_)->Read(id, &note), 0);
    EXPECT_TRUE(ReadViewDesign(note, &design));
    ViewIndex index(design);
    EXPECT_EQ(index.Build(DatabaseStore(db_)), 0);
    return Describe(index);
  }

  // Also opens both views, so each call brings their kept indexes up to date for the next change.
  void ExpectCurrent() {
    for (std::string_view name : {"Pager Gateway", "($PagerPerson)"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(Opened(name), Fresh(name));
    }
  }

  // The first entry for a PIN, as the gateway's person lookup finds it.
  DocumentId Lookup(std::string_view pin, uint32_t* matches = nullptr) {
    // Each lookup opens the view anew and so sees the latest changes. Tests also call it early to
    // have an index kept before they change something. With no match it returns 0.
    HostHandle view = Open("($PagerPerson)");
    HostViewPosition pos;
    uint32_t n = 0;
    DocumentId found = 0;
    if (HostFindViewKey(view, pin, kFindCaseInsensitive, &pos, &n) == 0)
      found = ViewIndexOf(view)->At(pos.entry)->id;
    if (matches != nullptr) *matches = n;
    EXPECT_EQ(HostCloseView(view), 0);
    return found;
  }

  // Constructed before SetUp runs, so the host is started and the data directory is there when the
  // database is created.
  TempInstallation inst_;
  HostHandle db_ = 0;
};

TEST_F(ViewCacheTest, MainDocumentsAndResponsesMoveAsTheyChange) {
  DocumentId hub = Write(0, {{"Type", "PagerV1M"}, {"PagerServer", "Hub"}});
  DocumentId zulu = Write(0, {{"Type", "PagerV1M"}, {"PagerServer", "Zulu"}});
  DocumentId skytel = Write(0, {{"Type", "PagerV1S"}, {"PagerDomain", "skytel"}}, hub);
  DocumentId pagenet = Write(0, {{"Type", "PagerV1S"}, {"PagerDomain", "pagenet"}}, hub);
  // Hub sorts before Zulu. Below Hub, pagenet comes before skytel although it was made later, as
  // both lack PagerServer and PagerDomain decides. Every entry of Hub's group leads on to entry 4,
  // the next main document, and from there next gives 0.
  EXPECT_EQ(Opened("Pager Gateway"),
            std::to_string(hub) + "@0 main 1 next 4 child 2\n" +
                std::to_string(pagenet) + "@1 main 1 next 4 child 0\n" +
                std::to_string(skytel) + "@1 main 1 next 4 child 0\n" +
                std::to_string(zulu) + "@0 main 4 next 0 child 0\n");

  // The steps build on each other, each starting from the documents the one before left, so their
  // order matters.
  struct Step {
    const char* label;
    std::function<void()> change;
  } steps[] = {
      {"a response's key moves it among its siblings",
       [&] { Write(skytel, {{"PagerDomain", "arch"}}); }},
      {"a main document's key moves it with its responses",
       [&] { Write(hub, {{"PagerServer", "Zz"}}); }},
      {"a main document leaves the view: its responses stand at the main level",
       [&] { Write(hub, {{"Type", "Person"}}); }},
      {"and comes back", [&] { Write(hub, {{"Type", "PagerV1M"}}); }},
      {"a response moves to another main document",
       [&] { Write(pagenet, {}, zulu); }},
      {"a response made before its main document is selected",
       [&] {
         // The response is written while its parent is outside the view. The last write then
         // touches only the parent, yet the response has to move below it.
         DocumentId later = Write(0, {{"Type", "Other"}, {"PagerServer", "Later"}});
         Write(0, {{"Type", "PagerV1S"}, {"PagerDomain", "early"}}, later);
         Write(later, {{"Type", "PagerV1M"}});
       }},
      {"two documents below each other are left out, with what stands below",
       [&] {
         // b is made below a, and then a is put below b. Neither can be reached from the main
         // level any more, nor can the response below b.
         DocumentId a = Write(0, {{"Type", "PagerV1M"}, {"PagerServer", "LoopA"}});
         DocumentId b = Write(0, {{"Type", "PagerV1M"}, {"PagerServer", "LoopB"}}, a);
         Write(0, {{"Type", "PagerV1S"}, {"PagerDomain", "under"}}, b);
         Write(a, {}, b);
       }},
      {"deleting a main document takes its responses",
       [&] { ASSERT_EQ(HostDeleteDocument(db_, zulu, 0), 0); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    step.change();
    // Checking after each step means that the kept index has just that step's changes to take in.
    ExpectCurrent();
  }
}

TEST_F(ViewCacheTest, KeyLookupFollowsPinChanges) {
  DocumentId jane = Write(0, {{"PagerPIN", "5551000"}});
  DocumentId john = Write(0, {{"PagerPIN", "5552000"}});
  EXPECT_EQ(Lookup("5551000"), jane);
  Write(jane, {{"PagerPIN", "5553000"}});
  // The old key must be gone, not merely joined by the new one.
  EXPECT_EQ(Lookup("5551000"), 0u);
  EXPECT_EQ(Lookup("5553000"), jane);
  // Equal keys: the first made comes first, whatever order they came in.
  Write(john, {{"PagerPIN", "ab"}});
  // john got the key first, but jane was made first and so has to be found first. The lookup
  // ignores case, so both count as matches.
  Write(jane, {{"PagerPIN", "AB"}});
  uint32_t matches = 0;
  EXPECT_EQ(Lookup("aB", &matches), jane);
  EXPECT_EQ(matches, 2u);
  Write(jane, {{"PagerPIN", ""}});  // no PIN: not in the view
  EXPECT_EQ(Lookup("ab", &matches), john);
  EXPECT_EQ(matches, 1u);
  ASSERT_EQ(HostDeleteDocument(db_, john, 0), 0);
  EXPECT_EQ(Lookup("ab"), 0u);
  ExpectCurrent();
}

// Many changes of every kind in a seeded order, each checked at once.
TEST_F(ViewCacheTest, RandomChangesLeaveTheViewAsAFreshBuild) {
  // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
  std::mt19937 random(20240624);
  std::vector<DocumentId> docs;
  // Needs at least one document; the rounds only create while there are fewer than five.
  auto pick = [&] { return docs[random() % docs.size()]; };
  const char* types[] = {"PagerV1M", "PagerV1S", "pagerv1s", "Person"};
  // The empty key removes the item, "B" and "b" differ only in case, and "10" and "9" are texts
  // here, not numbers.
  const char* keys[] = {"", "a", "B", "b", "c", "10", "9"};
  for (int round = 0; round < 300; ++round) {
    int what = docs.size() < 5 ? 0 : static_cast<int>(random() % 6);
    std::string key = keys[random() % 7];
    if (what == 0) {
      DocumentId parent = docs.empty() || random() % 2 ? 0 : pick();
      // The same key goes into both sort items, so one write moves the document in both views.
      docs.push_back(Write(0, {{"Type", types[random() % 4]}, {"PagerServer", key},
                               {"PagerPIN", key}}, parent));
    } else if (what == 1) {
      Write(pick(), {{"PagerServer", key}, {"PagerPIN", key}});
    } else if (what == 2) {
      Write(pick(), {{"PagerDomain", key}});
    } else if (what == 3) {
      Write(pick(), {{"Type", types[random() % 4]}});
    } else if (what == 4) {
      DocumentId doc = pick(), parent = pick();
      // A document is never put below itself, but longer loops can arise, such as two documents
      // each below the other.
      if (doc != parent) Write(doc, {}, parent);
    } else {
      ASSERT_EQ(HostDeleteDocument(db_, pick(), 0), 0);
      // Its responses went with it.
      std::erase_if(docs, [&](DocumentId id) {
        // Deleting takes the responses along, so the store is asked which ids are left; otherwise
        // a later pick could name a document that is gone.
        bool exists = false;
        EXPECT_EQ(DatabaseStore(db_)->Exists(id, &exists), 0);
        return !exists;
      });
    }
    // Checks follow rounds 0, 10, 20 and so on, so one open has to take in several changes at
    // once.
    if (round % 10 == 0) {
      SCOPED_TRACE("round " + std::to_string(round));
      ExpectCurrent();
    }
  }
  // Covers the rounds after 290, the last one checked in the loop.
  ExpectCurrent();
}

TEST_F(ViewCacheTest, SeesWhatAnotherProcessWrote) {
  DocumentId kept = Write(0, {{"PagerPIN", "1"}});
  DocumentId changed = Write(0, {{"PagerPIN", "2"}});
  DocumentId deleted = Write(0, {{"PagerPIN", "3"}});
  // Makes this process keep an index before the other one writes.
  EXPECT_EQ(Lookup("2"), changed);
  pid_t pid = fork();
  if (pid == 0) {
    HostHandle db = 0, doc = 0;
    // The child opens the database for itself instead of using the inherited db_. It changes,
    // deletes and creates one document each, and the chain stops at the first call that fails.
    int ok = HostOpenDatabase("names", &db) == 0 && HostOpenDocument(db, changed, 0, &doc) == 0 &&
             HostSetItemText(doc, "PagerPIN", "22") == 0 && HostUpdateDocument(doc, 0) == 0 &&
             HostDeleteDocument(db, deleted, 0) == 0 && HostCreateDocument(db, &doc) == 0 &&
             HostSetItemText(doc, "PagerPIN", "4") == 0 && HostUpdateDocument(doc, 0) == 0;
    // _exit leaves without running destructors or the rest of the test run; otherwise the child
    // could remove the temporary directory that the parent still uses.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Lookup("1"), kept);
  // The changed document must be gone from its old key and stand under the new one, the deleted
  // one must be gone, and the new one must be found.
  EXPECT_EQ(Lookup("2"), 0u);
  EXPECT_EQ(Lookup("22"), changed);
  EXPECT_EQ(Lookup("3"), 0u);
  EXPECT_NE(Lookup("4"), 0u);
  ExpectCurrent();
}

TEST_F(ViewCacheTest, ADesignChangeTakesEffectAtTheNextOpen) {
  // Both have a PIN and a Type, so the first design shows them by PIN, and the later ones can
  // select them by Type and sort them by LastName.
  DocumentId a = Write(0, {{"PagerPIN", "2"}, {"Type", "Person"}, {"LastName", "Zeta"}});
  DocumentId b = Write(0, {{"PagerPIN", "1"}, {"Type", "Other"}, {"LastName", "Alpha"}});
  EXPECT_EQ(Lookup("1"), b);
  // A refresh from a template replaces the view: another selection and sort.
  Design("view ($PagerPerson)\n  select Type = Person; Other\n  sort LastName\n");
  EXPECT_EQ(Lookup("alpha"), b);
  // The view now sorts by LastName, so a PIN is no longer a key.
  EXPECT_EQ(Lookup("1"), 0u);
  // An edit of the view note in place, keeping its id.
  DocumentId id = 0;
  ASSERT_EQ(HostFindView(db_, "($PagerPerson)", &id), 0);
  HostHandle note = 0;
  ASSERT_EQ(HostOpenDocument(db_, id, 0, &note), 0);
  // The item's name and its value are divided by the character 1f. Only Person stays selected, so
  // b drops out while the sort by LastName remains.
  DocumentNote(note)->Set(Item::TextList("$Select", {"Type\x1fPerson"}));
  ASSERT_EQ(HostUpdateDocument(note, 0), 0);
  ASSERT_EQ(HostCloseDocument(note), 0);
  EXPECT_EQ(Lookup("zeta"), a);
  EXPECT_EQ(Lookup("alpha"), 0u);
}

TEST_F(ViewCacheTest, AnOpenViewKeepsWhatItShowedWhenItWasOpened) {
  DocumentId first = Write(0, {{"PagerPIN", "1"}});
  HostHandle before = Open("($PagerPerson)");
  Write(first, {{"PagerPIN", "9"}});
  DocumentId second = Write(0, {{"PagerPIN", "2"}});
  EXPECT_EQ(Lookup("2"), second);  // a later open sees the changes
  HostViewPosition pos;
  uint32_t matches = 0;
  // The document has PIN 9 by now, but the view opened earlier still finds it under 1.
  ASSERT_EQ(HostFindViewKey(before, "1", 0, &pos, &matches), 0);
  EXPECT_EQ(ViewIndexOf(before)->At(pos.entry)->id, first);
  // The second document was written after the open and must not appear in it.
  EXPECT_EQ(ViewIndexOf(before)->size(), 1u);
  EXPECT_EQ(HostCloseView(before), 0);
  ExpectCurrent();
}

TEST_F(ViewCacheTest, WhatABatchShowedIsNotKept) {
  Write(0, {{"PagerPIN", "1"}});
  // Keeps an index from before the batch, on which later opens can build.
  EXPECT_NE(Lookup("1"), 0u);
  ASSERT_EQ(HostBeginBatch(db_), 0);
  DocumentId undone = Write(0, {{"PagerPIN", "2"}});
  EXPECT_EQ(Lookup("2"), undone);  // the batch's own writes
  ASSERT_EQ(HostAbortBatch(db_), 0);
  // Another connection's write takes the change number the batch had.
  HostHandle other = 0;
  ASSERT_EQ(HostOpenDatabase("names", &other), 0);
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(other, &doc), 0);
  ASSERT_EQ(HostSetItemText(doc, "PagerPIN", "3"), 0);
  ASSERT_EQ(HostUpdateDocument(doc, 0), 0);
  DocumentId made = HostDocumentId(doc);
  ASSERT_EQ(HostCloseDatabase(other), 0);
  // Had the index seen inside the batch been kept under that change number, it would pass for
  // current here: the undone document would still be found, and the new one missed.
  EXPECT_EQ(Lookup("2"), 0u);
  EXPECT_EQ(Lookup("3"), made);
  ExpectCurrent();
}

TEST_F(ViewCacheTest, ADeletionDroppedFromTheLogByCompactingIsStillSeen) {
  DocumentId gone = Write(0, {{"PagerPIN", "1"}});
  // Has an index kept that still contains the document about to be deleted.
  EXPECT_EQ(Lookup("1"), gone);
  ASSERT_EQ(HostDeleteDocument(db_, gone, 0), 0);
  Write(0, {{"PagerPIN", "2"}});
  // After compacting, the log can no longer tell the kept index about the deletion, so the open
  // has to find it out another way.
  ASSERT_EQ(DatabaseStore(db_)->Compact(), 0);
  EXPECT_EQ(Lookup("1"), 0u);
  ExpectCurrent();
}

TEST_F(ViewCacheTest, SortKeysCompareByKind) {
  // Empty first, then numbers by value, then texts ignoring case; equal
  // keys in the order the documents were made.
  Design("view Numbers\n  sort Key\n");
  // Makes a document whose Key is a number, a text or, when both are left out, missing altogether.
  auto add = [&](std::optional<double> number, std::string text) {
    HostHandle doc = 0;
    EXPECT_EQ(HostCreateDocument(db_, &doc), 0);
    if (number) {
      EXPECT_EQ(HostSetItemNumber(doc, "Key", *number), 0);
    } else if (!text.empty()) {
      EXPECT_EQ(HostSetItemText(doc, "Key", text), 0);
    }
    EXPECT_EQ(HostUpdateDocument(doc, 0), 0);
    DocumentId id = HostDocumentId(doc);
    EXPECT_EQ(HostCloseDocument(doc), 0);
    return id;
  };
  // The declarations run from left to right, which fixes the order in which the documents are
  // made.
  DocumentId textSmallB = add({}, "b"), n10 = add(10, ""), textA = add({}, "A"), n9 = add(9, "");
  DocumentId empty = add({}, ""), text10 = add({}, "10"), textB = add({}, "B"),
             nNeg = add(-1.5, "");
  // The text "10" comes after all numbers, even the number 10, and before the letters. "b" comes
  // before "B" because they are equal without case and "b" was made first.
  std::vector<DocumentId> expected{empty, nNeg, n9, n10, text10, textA, textSmallB, textB};
  HostHandle view = Open("Numbers");
  std::vector<DocumentId> order;
  ViewIndexOf(view)->ForEach([&](const ViewNode& e) { order.push_back(e.id); });
  EXPECT_EQ(order, expected);
  EXPECT_EQ(HostCloseView(view), 0);
}

}  // namespace
}  // namespace host

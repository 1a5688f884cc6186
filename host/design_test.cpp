/*
 * Checks the design source parser on plain text, then template and copy operations on real
 * databases. The template tests build their databases with Make, which parses a design text and
 * writes it, so they depend on the parser as well. Default reads an item back through the same
 * host calls that a program would use. Some checks count on new notes getting consecutive ids in
 * the order they are written.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/design_source.h"
#include "host/host.h"
#include "host/test_support.h"

namespace host {
namespace {

TEST(DesignSourceTest, FormsAndViews) {
  DesignSource source;
  std::string error;
  ASSERT_TRUE(ParseDesignSource(R"(# the paging company's usual settings
title Pager Gateway Forms
form Pager Svc Settings (PageNet)|PageNet
  text Type = PagerV1S
  text Greeting = "  two blanks  "
  number PagerBaud = 1200
  list Words = Yes; No
  text PagerDomain
view ($PagerPerson)
  select Type = Person; PagerPerson
  select PagerPIN
  sort PagerPIN, LastName
)", "kit.design", &source, &error)) << error;
  EXPECT_EQ(source.title, "Pager Gateway Forms");
  ASSERT_EQ(source.notes.size(), 2u);
  const Note& form = source.notes[0];
  EXPECT_EQ(form.note_class, kNoteClassForm);
  // The name is the whole rest of the line, blanks and the alias after "|" included; the parser
  // does not split it.
  EXPECT_EQ(form.Title(), "Pager Svc Settings (PageNet)|PageNet");
  std::vector<Item> defaults = FormDefaults(form);
  // Five fields are declared, but PagerDomain has no "=" and so no default.
  ASSERT_EQ(defaults.size(), 4u);
  EXPECT_EQ(defaults[0].AsText(), "PagerV1S");
  EXPECT_EQ(defaults[1].AsText(), "  two blanks  ");
  EXPECT_EQ(defaults[2].type, ItemType::kNumber);
  EXPECT_EQ(defaults[2].number, 1200);
  EXPECT_EQ(defaults[3].texts, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(source.notes[1].note_class, kNoteClassView);
}

TEST(DesignSourceTest, FaultsNameFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"text A = 1\n", "x.design:1: \"text\" before the first form or view"},
      {"form F\n\n  number N = ten\n", "x.design:3: \"ten\" is not a number"},
      {"form F\n  text A\n  text a\n", "x.design:3: field \"a\" given twice"},
      {"view V\n  sort\n", "x.design:2: sort without item names"},
      {"view V\n  select Type =\n", "x.design:2: select Type without values"},
      {"view V\n  colour red\n", "x.design:2: unknown line \"colour red\""},
      {"form\n", "x.design:1: form without a name"},
      {"view V\n  text A\n", "x.design:2: unknown line \"text A\""},
  };
  for (const Case& c : cases) {
    // All cases share the lines below, so a failure needs the text to tell which case it was.
    SCOPED_TRACE(c.text);
    DesignSource source;
    std::string error;
    EXPECT_FALSE(ParseDesignSource(c.text, "x.design", &source, &error));
    EXPECT_EQ(error, c.error);
    // Some cases have read a good form or view before the fault; it must not reach the caller.
    EXPECT_TRUE(source.notes.empty());
  }
}

class TemplateTest : public ::testing::Test {
 protected:
  // Uses EXPECT because GoogleTest's ASSERT macros return without a value, which a function giving
  // a handle cannot do. An empty design gives a database without elements.
  HostHandle Make(std::string_view name, std::string_view design) {
    EXPECT_EQ(HostCreateDatabase(name, kHostDatabaseClass, 0), 0);
    HostHandle db = 0;
    EXPECT_EQ(HostOpenDatabase(name, &db), 0);
    DesignSource source;
    std::string error;
    EXPECT_TRUE(ParseDesignSource(design, name, &source, &error)) << error;
    EXPECT_EQ(WriteDesignSource(db, source), 0);
    return db;
  }
  std::string Default(HostHandle db, std::string_view form, std::string_view item) {
    DocumentId id = 0;
    if (HostFindView(db, form, &id) != 0) return "<none>";
    HostHandle doc = 0;
    EXPECT_EQ(HostOpenDocument(db, id, 0, &doc), 0);
    char text[100];
    HostGetItemText(doc, item, text, sizeof text);
    EXPECT_EQ(HostCloseDocument(doc), 0);
    return text;
  }
  // GoogleTest builds the fixture anew for each test, so each has its own installation and two
  // tests can both create Names.KVT.
  TempInstallation inst_;
};

TEST_F(TemplateTest, ApplyReplacesElementsOfTheSameNameAndKeepsOthers) {
  HostHandle templ = Make("Names.KVT", "form Person\n text Version = new\nview People\n sort Name\n");
  // "person|P" differs from the template's "Person" in case and alias but is still the element to
  // replace; "Local" has no counterpart and must stay.
  HostHandle db = Make("names.kvd", "form person|P\n text Version = old\nform Local\n text A = 1\n");
  ASSERT_EQ(HostApplyTemplate(db, templ, "Names.KVT", 2), 0);
  EXPECT_EQ(Default(db, "Person", "Version"), "new");
  EXPECT_EQ(Default(db, "P", "Version"), "<none>");  // the old element went with its alias
  EXPECT_EQ(Default(db, "Local", "A"), "1");
  // The target had no such view before, so this shows that elements new to it are added too.
  DocumentId view = 0;
  EXPECT_EQ(HostFindView(db, "people", &view), 0);
  char header[kHostHeaderSize];
  // Set after the template was applied, to show that a new title keeps the template line of the
  // header.
  ASSERT_EQ(HostSetDatabaseHeader(db, "Address Book"), 0);
  ASSERT_EQ(HostGetDatabaseHeader(db, header, sizeof header), 0);
  EXPECT_STREQ(header, "Address Book\nTemplate=Names.KVT");
}

TEST_F(TemplateTest, CopyContentsCopiesClassesAndKeepsResponsesBelowTheirMain) {
  HostHandle templ = Make("PageLog.KVT", "form Pager Message Log\n text Form = Pager Message Log\n");
  HostHandle main = 0, response = 0;
  ASSERT_EQ(HostCreateDocument(templ, &main), 0);
  ASSERT_EQ(HostSetItemText(main, "Name", "about"), 0);
  // Must come before the response is linked: until it is written the main document has id 0, and a
  // parent of 0 means no parent.
  ASSERT_EQ(HostUpdateDocument(main, 0), 0);
  ASSERT_EQ(HostCreateDocument(templ, &response), 0);
  ASSERT_EQ(HostSetDocumentParent(response, HostDocumentId(main)), 0);
  ASSERT_EQ(HostUpdateDocument(response, 0), 0);

  HostHandle designOnly = Make("design.kvd", "");
  HostTimeDate all;
  all.ticks = 0xFFFFFFFF;
  all.day = 0xFFFFFFFF;
  ASSERT_EQ(HostCopyDatabaseContents(templ, designOnly, all, kNoteClassAllDesign), 0);
  EXPECT_EQ(Default(designOnly, "Pager Message Log", "Form"), "Pager Message Log");
  HostHandle doc = 0;
  // The design-only copy holds a single note, the form, so an id beyond that of the source's main
  // document must be unknown there.
  EXPECT_EQ(HostOpenDocument(designOnly, HostDocumentId(main) + 1, 0, &doc),
            kHostErrNoSuchDocument);

  HostHandle everything = Make("all.kvd", "");
  ASSERT_EQ(HostCopyDatabaseContents(templ, everything, all, 0xFFFF), 0);
  // The copy has the form (one note) and the two documents, the response
  // below the copied main document.
  DocumentId form = 0;
  ASSERT_EQ(HostFindView(everything, "pager message log", &form), 0);
  // Design is written while the source is read and documents afterwards, parents first. So the
  // form is followed by the main document at form + 1 and the response at form + 2.
  ASSERT_EQ(HostOpenDocument(everything, form + 2, 0, &doc), 0);
  DocumentId parent = HostGetDocumentParent(doc);
  EXPECT_EQ(parent, form + 1);
  EXPECT_EQ(HostCloseDocument(doc), 0);
  ASSERT_EQ(HostOpenDocument(everything, parent, 0, &doc), 0);
  char name[20];
  HostGetItemText(doc, "Name", name, sizeof name);
  EXPECT_STREQ(name, "about");
}

TEST_F(TemplateTest, CopyDocumentChecksTheRecordsItIsGiven) {
  HostHandle source = Make("PageForm.KVT", "view Pager Gateway\n sort PagerServer\n");
  HostHandle target = Make("Names.KVT", "");
  HostDatabaseIdentity sid, tid;
  HostDatabaseStamp sstamp, tstamp;
  ASSERT_EQ(HostGetDatabaseIdentity(source, &sid), 0);
  ASSERT_EQ(HostGetDatabaseIdentity(target, &tid), 0);
  ASSERT_EQ(HostGetDatabaseStamp(source, &sstamp), 0);
  ASSERT_EQ(HostGetDatabaseStamp(target, &tstamp), 0);
  // Were the identities equal, the wrong one passed below would match and the test would prove
  // nothing.
  EXPECT_NE(std::string(reinterpret_cast<char*>(sid.bytes), kHostIdentitySize),
            std::string(reinterpret_cast<char*>(tid.bytes), kHostIdentitySize));
  DocumentId element = 0, copy = 0;
  ASSERT_EQ(HostFindView(source, "Pager Gateway", &element), 0);
  // The source's identity stands in for the target's; everything else is right, so the refusal
  // comes from that record alone.
  EXPECT_EQ(HostCopyDocument(source, sstamp, sid, element, target, tstamp, sid, &copy, 0, 0),
            kHostErrBadArgument);
  ASSERT_EQ(HostCopyDocument(source, sstamp, sid, element, target, tstamp, tid, &copy, 0, 0), 0);
  DocumentId found = 0;
  ASSERT_EQ(HostFindView(target, "PAGER GATEWAY", &found), 0);
  EXPECT_EQ(found, copy);
  // The records read before the first copy still match, so the call gets past the checks and fails
  // on the unknown id.
  EXPECT_EQ(HostCopyDocument(source, sstamp, sid, 777, target, tstamp, tid, &copy, 0, 0),
            kHostErrNoSuchDocument);
}

}  // namespace
}  // namespace host

/*
 * Runs PersonLookup against an address book that the test fills itself and checks which fields of
 * the page changed. The fixture makes "names.kvd" with the person view, AddPerson stores documents
 * in it, and Page builds a page that already carries the service's limits. After the lookup, a
 * value other than the one Page set must have come from a person document. The last test does
 * without the fixture, because it has to start with no book at all.
 */
#include "gateway/intake/person_lookup.h"

#include <gtest/gtest.h>

#include "gateway/testing/test_host.h"
#include "host/host.h"

namespace gateway {
namespace {

// The address book's person view as the gateway's design defines it: pager
// holders' documents keyed by their PIN.
constexpr std::string_view kPersonDesign = R"design(
view "($PagerPerson)"
select Type = PagerV1P
sort PagerPIN
)design";

class PersonLookupTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but not TearDown, which therefore looks at names_
  // before closing it.
  void SetUp() override {
    names_ = host_.CreateDatabase("names.kvd", kPersonDesign);
    ASSERT_NE(names_, 0);
    service_.protocol = kProtocolTapBravik;
    service_.searchPersonView = 1;
  }
  void TearDown() override {
    if (names_ != 0) HostCloseDatabase(names_);
  }

  // Type=PagerV1P goes in first so that the view selects the document; a test may add another Type
  // after it to keep the document out.
  void AddPerson(const std::vector<std::string>& items) {
    std::vector<std::string> all = {"Type=PagerV1P"};
    all.insert(all.end(), items.begin(), items.end());
    ASSERT_NE(testing::AddDocument(names_, all), 0u);
  }

  // A page with the service's limits, as the mail scan fills it.
  PageMessage Page(std::string_view pin, std::string_view accessCode = "") {
    PageMessage page;
    page.pin = pin;
    page.accessCode = accessCode;
    // These three values differ from those in the tests' person documents, so an override shows.
    page.maxMessageLength = 240;
    page.pagerType = 1;
    page.messageContents = 7;
    return page;
  }

  testing::TestHost host_;
  HostHandle names_ = 0;
  ServiceSettings service_;
};

TEST_F(PersonLookupTest, PersonDocumentOverridesLengthAndType) {
  AddPerson({"PagerPIN=5551234", "PagerMessageLength#=80", "PagerTypeVal#=2"});
  PageMessage page = Page("5551234");
  PersonLookup(service_, page);
  EXPECT_EQ(page.maxMessageLength, 80);
  EXPECT_EQ(page.pagerType, 2);
  EXPECT_EQ(page.messageContents, 7);  // absent: the service's stays
}

TEST_F(PersonLookupTest, ContentsAndZeroValues) {
  // A length of 0 counts as not set, so 240 stays; the type is absent and stays 1.
  AddPerson({"PagerPIN=42", "PagerContentVal#=4", "PagerMessageLength#=0"});
  PageMessage page = Page("42");
  PersonLookup(service_, page);
  EXPECT_EQ(page.messageContents, 4);
  EXPECT_EQ(page.maxMessageLength, 240);
  EXPECT_EQ(page.pagerType, 1);
}

TEST_F(PersonLookupTest, AccessCodeOnlyForTapBravik) {
  AddPerson({"PagerPIN=777", "PagerAccessCode=XYZ"});
  PageMessage page = Page("777", "123456");
  PersonLookup(service_, page);
  EXPECT_EQ(page.accessCode, "XYZ");

  // Same document, other protocol. The page is built anew because the first lookup has already
  // replaced its access code.
  service_.protocol = kProtocolTap;
  page = Page("777", "123456");
  PersonLookup(service_, page);
  EXPECT_EQ(page.accessCode, "123456");
}

TEST_F(PersonLookupTest, AccessCodeKeepsTwentyCharactersAndEmptyChangesNothing) {
  // 24 characters, of which the first 20 are kept.
  AddPerson({"PagerPIN=1", "PagerAccessCode=123456789012345678901234"});
  AddPerson({"PagerPIN=2", "PagerAccessCode="});
  PageMessage page = Page("1");
  PersonLookup(service_, page);
  EXPECT_EQ(page.accessCode, "12345678901234567890");
  page = Page("2", "99");
  PersonLookup(service_, page);
  EXPECT_EQ(page.accessCode, "99");
}

TEST_F(PersonLookupTest, PinFoundIgnoringCaseFirstInViewOrder) {
  // Both keys match "Ab12" once case is ignored, so their order in the view decides: 50, not 60.
  AddPerson({"PagerPIN=ab12", "PagerMessageLength#=50"});
  AddPerson({"PagerPIN=AB12", "PagerMessageLength#=60"});
  PageMessage page = Page("Ab12");
  PersonLookup(service_, page);
  EXPECT_EQ(page.maxMessageLength, 50);
}

TEST_F(PersonLookupTest, WhatIsNotFoundChangesNothing) {
  AddPerson({"PagerPIN=5551234", "PagerMessageLength#=80", "PagerTypeVal#=2",
             "PagerAccessCode=XYZ"});
  AddPerson({"Type=Person", "PagerPIN=999", "PagerMessageLength#=10"});  // not in the view

  // A PIN nobody has, one whose document the view leaves out, and an empty one.
  for (const char* pin : {"5550000", "999", ""}) {
    PageMessage page = Page(pin, "1");
    PersonLookup(service_, page);
    EXPECT_EQ(page.maxMessageLength, 240) << pin;
    EXPECT_EQ(page.pagerType, 1) << pin;
    EXPECT_EQ(page.accessCode, "1") << pin;
  }
}

TEST_F(PersonLookupTest, ServiceWithoutPersonSearchNeverLooks) {
  // The PIN matches, so only the switch turned off below can keep 240.
  AddPerson({"PagerPIN=5551234", "PagerMessageLength#=80"});
  service_.searchPersonView = 0;
  PageMessage page = Page("5551234");
  PersonLookup(service_, page);
  EXPECT_EQ(page.maxMessageLength, 240);
}

TEST(PersonLookupWithoutBookTest, MissingBookOrViewChangesNothing) {
  testing::TestHost host;
  ServiceSettings service;
  service.searchPersonView = 1;
  service.protocol = kProtocolTapBravik;
  PageMessage page;
  page.pin = "1";
  page.maxMessageLength = 240;
  PersonLookup(service, page);  // no names.kvd at all
  EXPECT_EQ(page.maxMessageLength, 240);

  // The book now holds a document for PIN 1, but no "($PagerPerson)"; a length of 5 would mean
  // that the lookup had used another view.
  HostHandle names = host.CreateDatabase("names.kvd", "view Other\nsort PagerPIN\n");
  ASSERT_NE(names, 0);
  ASSERT_NE(testing::AddDocument(names, {"PagerPIN=1", "PagerMessageLength#=5"}), 0u);
  PersonLookup(service, page);
  EXPECT_EQ(page.maxMessageLength, 240);
  HostCloseDatabase(names);
}

}  // namespace
}  // namespace gateway

/*
 * Reads small gateway and service documents through the real tables and compares the status, the
 * stored fields and the log lines. The fixture opens a database on a TestHost and keeps one
 * document in it; FillService and FillGateway write a complete good document with chosen items
 * changed, and ReadService and ReadGateway walk it without a report, so the first bad item ends
 * the walk. The document and the records live on between reads of one test, which is why the case
 * loops start a new document and clear the record themselves.
 */
#include "gateway/config/config_items.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway/testing/test_host.h"
#include "host/host.h"

namespace gateway {
namespace {

// A value to put into an item: a text, a number, or no item at all.
struct ItemValue {
  enum Kind { kText, kNumber, kAbsent } kind;
  std::string text;
  double number = 0;
};
ItemValue Text(std::string text) { return {ItemValue::kText, std::move(text)}; }
ItemValue Number(double number) { return {ItemValue::kNumber, {}, number}; }
ItemValue Absent() { return {ItemValue::kAbsent, {}}; }

class ConfigItemsTest : public ::testing::Test {
 protected:
  // Each step needs the handle of the one before. A failed ASSERT ends SetUp at once and leaves
  // the handles not yet opened at 0.
  void SetUp() override {
    const std::string path = host_.data() + "/items.kvd";
    ASSERT_EQ(HostCreateDatabase(path, kHostDatabaseClass, 0), kHostOk);
    ASSERT_EQ(HostOpenDatabase(path, &db_), kHostOk);
    ASSERT_EQ(HostCreateDocument(db_, &doc_), kHostOk);
  }
  // The document is closed before the database it was created in.
  void TearDown() override {
    HostCloseDocument(doc_);
    HostCloseDatabase(db_);
  }

  // Gives a case a document without items. Set writes nothing for an absent value, so an item left
  // by the case before would still be found.
  void NewDocument() {
    HostCloseDocument(doc_);
    ASSERT_EQ(HostCreateDocument(db_, &doc_), kHostOk);
  }

  // An absent value matches neither test: the item is not written, but it is not removed either if
  // the document already has it.
  void Set(const std::string& name, const ItemValue& value) {
    if (value.kind == ItemValue::kText) HostSetItemText(doc_, name, value.text);
    if (value.kind == ItemValue::kNumber) HostSetItemNumber(doc_, name, value.number);
  }

  // A service document whose every item is good, but for one.
  void FillService(const std::string& name, const ItemValue& value) {
    FillService({{name, value}});
  }
  // ... or but for these.
  void FillService(const std::map<std::string, ItemValue>& changes) {
    const std::vector<std::pair<std::string, ItemValue>> items = {
        {"PagerDomain", Text("skytel.pager")},   {"PagerMailFile", Text("skytel.box")},
        {"PagerPhone", Text("18005551234")},      {"PagerBaudVal", Number(2400)},
        {"PagerBitsVal", Number(7)},              {"PagerStopBitsVal", Number(1)},
        {"PagerParity", Text("EVEN")},            {"PagerProtocol", Text("TAP")},
        {"PagerTypeVal", Number(1)},              {"PagerContentVal", Number(7)},
        {"PagerMessageLength", Number(240)},      {"PagerMaxBlock", Number(250)},
        {"PagerBlocksPerCall", Number(10)},       {"PagerMaxPINPerCall", Number(10)},
        {"PagerPersonOK", Text("Yes")},           {"PagerTAPPassword", Text("abc123")},
        {"PagerSenderID", Text("hub-pager")},
        {"PagerMaxParts", Number(3)},
    };
    for (const auto& [item, good] : items) {
      // Changes are looked up by item name, so a name that is not in the list above has no effect
      // and the document stays wholly good.
      auto changed = changes.find(item);
      Set(item, changed != changes.end() ? changed->second : good);
    }
  }

  void FillGateway(const std::string& name, const ItemValue& value) {
    const std::vector<std::pair<std::string, ItemValue>> items = {
        {"PagerAdmin", Text("Pat Admin/Org")}, {"PagerPort", Text("COM1")},
        {"PagerModem", Text("Generic")},       {"PagerVolume", Text("low")},
        {"PagerPoll", Number(300)},            {"PagerMDMDebug", Text("no")},
        {"PagerLogFile", Text("pagelog.kvd")}, {"PagerRetryMinutes", Number(60)},
    };
    for (const auto& [item, good] : items) Set(item, item == name ? value : good);
  }

  uint16_t ReadService() {
    // The report stays null, so nothing is collected and a refusal can be seen only in the status
    // and the log.
    ConfigReadContext context{doc_, &gateway_, &service_, buffer_};
    return ConfigReadItems(ConfigServiceTable(), context);
  }
  uint16_t ReadGateway() {
    // The service record is passed although this table fills only gateway fields: its domain goes
    // into the log line. It is empty in the gateway tests, so their expected lines start with "
    // Service:".
    ConfigReadContext context{doc_, &gateway_, &service_, buffer_};
    return ConfigReadItems(ConfigGatewayTable(), context);
  }

  testing::TestHost host_;
  HostHandle db_ = 0;
  HostHandle doc_ = 0;
  PagerGatewayConfig gateway_;
  ServiceSettings service_;
  // Must have the full kItemBufferSize, because the reads hand the host kItemReadSize whatever the
  // item's length.
  char buffer_[kItemBufferSize] = {};
};

struct ServiceCase {
  const char* label;
  const char* item;
  ItemValue value;
  // Either 0 or 13090, the number that kMsgGatewayFormError is expected to have.
  uint16_t status;
  const char* logged;  // the one line logged; nullptr: none
};

TEST_F(ConfigItemsTest, ServiceItemsAreCheckedAgainstTheirRows) {
  // Limits are tried from both sides where they matter: 99 parts pass and 100 are refused, baud -1
  // passes and -2 is refused. The absent phone expects a failing status with no line, since a
  // missing item is told only to a report.
  const ServiceCase cases[] = {
      {"empty text accepted", "PagerPhone", Text(""), 0, nullptr},
      {"baud 19200", "PagerBaudVal", Number(19200), 0, nullptr},
      {"baud -1 stored as 65535", "PagerBaudVal", Number(-1), 0, nullptr},
      {"baud 38400", "PagerBaudVal", Number(38400), 13090,
       "skytel.pager Service: Item (Baud) invalid."},
      {"baud 0", "PagerBaudVal", Number(0), 13090, "skytel.pager Service: Item (Baud) invalid."},
      {"baud -2", "PagerBaudVal", Number(-2), 13090,
       "skytel.pager Service: Item (Baud) invalid."},
      {"parity in lower case", "PagerParity", Text("odd"), 0, nullptr},
      {"empty choice refused", "PagerParity", Text(""), 13090,
       "skytel.pager Service: Item (Parity) invalid."},
      {"protocol in lower case", "PagerProtocol", Text("tap-bravik"), 0, nullptr},
      {"protocol with a trailing blank", "PagerProtocol", Text("TAP "), 13090,
       "skytel.pager Service: Item (Protocol) invalid."},
      {"password absent", "PagerTAPPassword", Absent(), 0, nullptr},
      {"password of 7 characters", "PagerTAPPassword", Text("1234567"), 13090,
       "skytel.pager Service: Item (Pager Service Vendor Password) too long."},
      {"bad domain has no service name", "PagerDomain", Text(std::string(114, 'd')), 13090,
       " Service: Item (Pager Domain) too long."},
      {"required item absent", "PagerPhone", Absent(), 13090, nullptr},
      {"pager type before contents", "PagerTypeVal", Number(0), 13090,
       "skytel.pager Service: Item (Default pager type for this sevice) invalid."},
      {"no parts", "PagerMaxParts", Number(0), 0, nullptr},
      {"parts absent", "PagerMaxParts", Absent(), 0, nullptr},
      {"99 parts", "PagerMaxParts", Number(99), 0, nullptr},
      {"100 parts", "PagerMaxParts", Number(100), 13090,
       "skytel.pager Service: Item (Maximum Parts of a Long Page) invalid."},
      {"parts -1", "PagerMaxParts", Number(-1), 13090,
       "skytel.pager Service: Item (Maximum Parts of a Long Page) invalid."},
      {"WCTP in lower case", "PagerProtocol", Text("wctp"), 0, nullptr},
      {"sender ID absent", "PagerSenderID", Absent(), 0, nullptr},
      {"sender ID of 129 characters", "PagerSenderID", Text(std::string(129, 's')), 13090,
       "skytel.pager Service: Item (WCTP Sender ID) too long."},
  };
  for (const ServiceCase& c : cases) {
    SCOPED_TRACE(c.label);
    NewDocument();
    // Without a fresh record the domain stored by an earlier case would stand in the line for the
    // bad domain, which is expected to name no service.
    service_ = ServiceSettings{};
    // The host's log grows over all the cases, so only the lines after this count belong to the
    // case at hand.
    const size_t before = host_.LogLines().size();
    FillService(c.item, c.value);
    EXPECT_EQ(ReadService(), c.status);
    std::vector<std::string> lines = host_.LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    if (c.logged == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Compares the whole list, so a refusal that is logged twice fails as well as one with the
      // wrong words.
      EXPECT_EQ(lines, std::vector<std::string>{c.logged});
    }
  }
}

TEST_F(ConfigItemsTest, AcceptedServiceValuesLandInTheirFields) {
  FillService("PagerBaudVal", Number(-1));
  // These replace good values after the fill: two words in lower case, and an empty text for a
  // required item.
  Set("PagerParity", Text("odd"));
  Set("PagerProtocol", Text("tap-bravik"));
  Set("PagerPhone", Text(""));
  ASSERT_EQ(ReadService(), 0);
  EXPECT_EQ(service_.domain, "skytel.pager");
  EXPECT_EQ(service_.mailFile, "skytel.box");
  // Empty because the record started that way; the handler accepts an empty text without storing
  // it.
  EXPECT_EQ(service_.phone, "");
  EXPECT_EQ(service_.baud, 65535);
  EXPECT_EQ(service_.dataBits, 7);
  EXPECT_EQ(service_.stopBits, 1);
  EXPECT_EQ(service_.parity, kParityOdd);
  EXPECT_EQ(service_.protocol, kProtocolTapBravik);
  EXPECT_EQ(service_.pagerType, 1);
  EXPECT_EQ(service_.messageContents, 7);
  EXPECT_EQ(service_.maxMessageLength, 240);
  EXPECT_EQ(service_.maxBlockSize, 250);
  EXPECT_EQ(service_.maxBlocksPerCall, 10);
  EXPECT_EQ(service_.maxPinsPerCall, 10);
  // The document says "Yes" and the list "YES", so this also covers matching without case.
  EXPECT_EQ(service_.searchPersonView, 1);
  EXPECT_EQ(service_.password, "abc123");
  EXPECT_EQ(service_.maxParts, 3);
}

TEST_F(ConfigItemsTest, AbsentPasswordLeavesItEmptyAfterAFullRead) {
  FillService("PagerTAPPassword", Absent());
  ASSERT_EQ(ReadService(), 0);
  // The password is followed by two more optional rows. Checking them together with the row before
  // it shows that an absent item is passed over and does not end the walk.
  EXPECT_EQ(service_.password, "");
  EXPECT_EQ(service_.searchPersonView, 1);
  EXPECT_EQ(service_.senderId, "hub-pager");  // an optional row after an absent one
  EXPECT_EQ(service_.maxParts, 3);
}

TEST_F(ConfigItemsTest, GatewayNumbersAreCheckedAgainstTheirRows) {
  const struct {
    const char* label;
    const char* item;
    ItemValue value;
    uint16_t status;
    // The two fields together show where the walk stopped. With the poll refused, the later retry
    // row is not reached and stays 0; with the retry refused, the poll already holds its 300.
    uint32_t poll;
    uint16_t retry;
  } cases[] = {
      {"poll 1", "PagerPoll", Number(1), 0, 1, 60},
      {"poll -1 refused", "PagerPoll", Number(-1), 13090, 0, 0},
      {"poll 0 refused", "PagerPoll", Number(0), 13090, 0, 0},
      {"retry absent", "PagerRetryMinutes", Absent(), 0, 300, 0},
      {"retry 0", "PagerRetryMinutes", Number(0), 0, 300, 0},
      {"retry 32767", "PagerRetryMinutes", Number(32767), 0, 300, 32767},
      {"retry -1 refused", "PagerRetryMinutes", Number(-1), 13090, 300, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NewDocument();
    gateway_ = PagerGatewayConfig{};
    FillGateway(c.item, c.value);
    EXPECT_EQ(ReadGateway(), c.status);
    EXPECT_EQ(gateway_.pollInterval, c.poll);
    EXPECT_EQ(gateway_.retryMinutes, c.retry);
  }
  // Only the line of the last case, the refused retry of -1, is looked at.
  EXPECT_EQ(host_.LogLines().back(), " Service: Item (Retry Failed Pages For (Minutes)) invalid.");
}

// A WCTP service has no serial line: its line items may be missing or hold
// anything, and are not read. A TAP service still needs them.
TEST_F(ConfigItemsTest, WctpServiceReadsNoLineItems) {
  // The phone is not a line item, so it is still read and here carries a URL. MARK is no word of
  // the parity list and would be refused if the row were looked at.
  FillService({{"PagerProtocol", Text("WCTP")},
               {"PagerPhone", Text("https://wctp.example.net/wctp")},
               {"PagerBaudVal", Absent()},
               {"PagerBitsVal", Absent()},
               {"PagerStopBitsVal", Absent()},
               {"PagerParity", Text("MARK")}});
  const size_t before = host_.LogLines().size();
  ASSERT_EQ(ReadService(), 0);
  EXPECT_EQ(host_.LogLines().size(), before);
  EXPECT_EQ(service_.protocol, kProtocolWctp);
  EXPECT_EQ(service_.phone, "https://wctp.example.net/wctp");
  // Still the 0 of the cleared record, since the row was skipped and not read with a default.
  EXPECT_EQ(service_.baud, 0);
  EXPECT_EQ(service_.parity, 0);
  EXPECT_EQ(service_.maxMessageLength, 240);
  EXPECT_EQ(service_.senderId, "hub-pager");

  service_ = ServiceSettings{};
  // The same document with only the protocol changed: the walk now needs the line items and fails
  // at the absent baud.
  Set("PagerProtocol", Text("TAP"));
  EXPECT_EQ(ReadService(), 13090);
  EXPECT_EQ(host_.LogLines().size(), before);  // a missing item is not logged here
}

TEST_F(ConfigItemsTest, GatewayPortOfFourCharactersIsTakenAndOfSixRefused) {
  FillGateway("PagerPort", Text("COM1"));
  ASSERT_EQ(ReadGateway(), 0);
  EXPECT_EQ(gateway_.port, "COM1");
  EXPECT_EQ(gateway_.administrator, "Pat Admin/Org");
  EXPECT_EQ(gateway_.modemFile, "Generic");
  EXPECT_EQ(gateway_.modemVolume, 1);
  EXPECT_EQ(gateway_.pollInterval, 300u);
  EXPECT_EQ(gateway_.modemTrace, 0);
  EXPECT_EQ(gateway_.logFile, "pagelog.kvd");

  // Cleared first, so that the empty port below proves that the refused text was not stored, even
  // in part.
  gateway_ = PagerGatewayConfig{};
  Set("PagerPort", Text("COM123"));
  EXPECT_EQ(ReadGateway(), 13090);
  EXPECT_EQ(gateway_.port, "");
  EXPECT_EQ(gateway_.administrator, "Pat Admin/Org");  // rows before keep their values
  EXPECT_EQ(host_.LogLines().back(), " Service: Item (COM Port) too long.");
}

TEST_F(ConfigItemsTest, TextLongerThanTheItemBufferIsRefusedNotCut) {
  // Far more than one read asks of the host. The empty field below shows that no shortened file
  // name was taken instead.
  FillGateway("PagerLogFile", Text(std::string(400, 'x')));
  EXPECT_EQ(ReadGateway(), 13090);
  EXPECT_EQ(gateway_.logFile, "");
  EXPECT_EQ(host_.LogLines().back(), " Service: Item (Pager Gateway Log File) too long.");
}

}  // namespace
}  // namespace gateway

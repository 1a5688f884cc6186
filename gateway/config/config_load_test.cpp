/*
 * Runs ConfigLoad on an address book written anew for each test and checks the status, the filled
 * PagerGatewayConfig and the logged lines. The fixture creates the databases and the modem file,
 * and its helpers write gateway documents with service documents below them through the handle
 * names_. ConfigLoad then opens the same book through its own state, so a document has to be
 * updated before the load is called. Tests that load more than once empty config_.services in
 * between, because a service appended before a failure stays in the list. One test skips the view
 * and drives ConfigInit and ConfigReadDocument directly.
 */
#include "gateway/config/config_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/task_log.h"
#include "gateway/testing/test_host.h"
#include "host/design_source.h"
#include "host/host.h"
#include "os/files.h"
#include "os/uucp_lock.h"

namespace gateway {
namespace {

// An address book with the kit's design, on which documents are written.
class ConfigLoadTest : public ::testing::Test {
 protected:
  // Puts in place what a load needs besides the documents: the modem file, the mail template, a
  // book with the kit's design and the page log. Individual tests then take one of these away to
  // reach a failure. The server name has to be set here because the load compares PagerServer with
  // it and does not fill it in.
  void SetUp() override {
    WriteModemFile("Generic.TAP");
    ASSERT_EQ(HostCreateDatabase(host_.data() + "/mailbox.kvt", kHostDatabaseClass, 0), kHostOk);
    const std::string names = host_.data() + "/names.kvd";
    ASSERT_EQ(HostCreateDatabase(names, kHostDatabaseClass, 0), kHostOk);
    ASSERT_EQ(HostOpenDatabase(names, &names_), kHostOk);
    host::DesignSource design;
    std::string error;
    // The design brings the view the load navigates. A book created without it fails with
    // kMsgGatewayViewError, as the test of the missing view shows.
    ASSERT_TRUE(host::ParseDesignSource(os::ReadFile(KIVRA_SOURCE_DIR "/kit/PageForm.design"),
                                        "PageForm.design", &design, &error))
        << error;
    ASSERT_EQ(host::WriteDesignSource(names_, design), kHostOk);
    config_.serverName = "Hub";
    // The page log the gateway document names is there already, so that
    // opening it logs nothing.
    ASSERT_EQ(HostCreateDatabase(host_.data() + "/PageLog.kvd", kHostDatabaseClass, 0), kHostOk);
  }
  void TearDown() override {
    (void)PageLogClose(pageLog_, "");
    HostCloseDatabase(names_);
    config_.services.clear();
  }

  // The content is the kit's Generic.TAP whatever the name. The name must be the document's
  // PagerModem value with .TAP added: "Generic" is looked for as "Generic.TAP".
  void WriteModemFile(const std::string& name) {
    os::WriteFile(host_.data() + "/" + name, os::ReadFile(KIVRA_SOURCE_DIR "/kit/Generic.TAP"));
  }

  // Writes one document and gives its id. A name ending in '#' makes a number item without the
  // mark: {"PagerPoll#", "300"} is stored as PagerPoll with the number 300, and std::stod throws
  // if the value is not numeric. Names must not be empty, since back() is called on them. A parent
  // of 0 leaves the document at the top level.
  DocumentId Write(const std::vector<std::pair<std::string, std::string>>& items,
                   DocumentId parent = 0) {
    HostHandle doc = 0;
    // EXPECT and not ASSERT, here and below: a fatal assertion returns without a value and so does
    // not compile in a function that gives a DocumentId.
    EXPECT_EQ(HostCreateDocument(names_, &doc), kHostOk);
    for (const auto& [name, value] : items) {
      if (name.back() == '#') {
        HostSetItemNumber(doc, name.substr(0, name.size() - 1), std::stod(value));
      } else {
        HostSetItemText(doc, name, value);
      }
    }
    if (parent != 0) {
      EXPECT_EQ(HostSetDocumentParent(doc, parent), kHostOk);
    }
    EXPECT_EQ(HostUpdateDocument(doc, 0), kHostOk);
    // The id is read while the handle is still open.
    DocumentId id = HostDocumentId(doc);
    HostCloseDocument(doc);
    return id;
  }

  // A complete gateway document that passes the item checks, so that a test changes only the item
  // it is about. The port, modem and administrator stand here and not in the service documents.
  DocumentId Gateway(const std::string& server, const std::string& type = "PagerV1M") {
    return Write({{"Type", type}, {"PagerServer", server}, {"PagerAdmin", "Pat Admin"},
                  {"PagerPort", "COM1"}, {"PagerModem", "Generic"}, {"PagerVolume", "LOW"},
                  {"PagerPoll#", "300"}, {"PagerMDMDebug", "NO"},
                  {"PagerLogFile", "PageLog.kvd"}});
  }

  // A valid modem service below the given gateway. The mail file follows from the domain:
  // "sky.pager" gets "sky.pager.box", the name the log lines are checked for. A gateway of 0 gives
  // a service document without a parent.
  DocumentId Service(DocumentId gateway, const std::string& domain,
                     const std::string& type = "PagerV1S") {
    return Write({{"Type", type}, {"PagerDomain", domain}, {"PagerMailFile", domain + ".box"},
                  {"PagerPhone", "5551234"}, {"PagerBaudVal#", "1200"},
                  {"PagerBitsVal#", "8"}, {"PagerStopBitsVal#", "1"},
                  {"PagerParity", "NONE"}, {"PagerProtocol", "TAP"},
                  {"PagerTypeVal#", "1"}, {"PagerContentVal#", "7"},
                  {"PagerMessageLength#", "240"}, {"PagerMaxBlock#", "250"},
                  {"PagerBlocksPerCall#", "10"}, {"PagerMaxPINPerCall#", "10"},
                  {"PagerPersonOK", "NO"}},
                 gateway);
  }

  // A WCTP service: the carrier's URL, no line items.
  DocumentId WctpService(DocumentId gateway, const std::string& domain, const std::string& url) {
    return Write({{"Type", "PagerV1S"}, {"PagerDomain", domain},
                  {"PagerMailFile", domain + ".box"}, {"PagerPhone", url},
                  {"PagerProtocol", "wctp"}, {"PagerTypeVal#", "1"}, {"PagerContentVal#", "7"},
                  {"PagerMessageLength#", "240"}, {"PagerMaxBlock#", "250"},
                  {"PagerBlocksPerCall#", "10"}, {"PagerMaxPINPerCall#", "10"},
                  {"PagerPersonOK", "NO"}, {"PagerTAPPassword", "s3cret"}},
                 gateway);
  }

  // Replaces one text item of a stored document. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void SetText(DocumentId id, const std::string& item, const std::string& value) {
    HostHandle doc = 0;
    ASSERT_EQ(HostOpenDocument(names_, id, 0, &doc), kHostOk);
    HostSetItemText(doc, item, value);
    ASSERT_EQ(HostUpdateDocument(doc, 0), kHostOk);
    HostCloseDocument(doc);
  }

  // The domains in list order, which is the order in which the load appended them.
  std::vector<std::string> Domains() const {
    std::vector<std::string> domains;
    for (const PagerService& s : config_.services) domains.push_back(s.settings.domain);
    return domains;
  }

  // Declared first and therefore destroyed last, after the configuration, the modem driver and the
  // page log.
  testing::TestHost host_;
  // The fixture's own handle to the book; 0 once a test has closed it.
  HostHandle names_ = 0;
  PagerGatewayConfig config_;
  ModemDriver modem_{TaskLogMessage};
  PageLog pageLog_;
};

TEST_F(ConfigLoadTest, ReadsOwnGatewayAndItsServicesOnly) {
  DocumentId other = Gateway("Alpha");
  Service(other, "alpha.pager");
  DocumentId own = Gateway("hub");  // letter case does not matter
  Service(own, "sky.pager");
  Service(own, "mobile.pager", "pagerv1s");
  DocumentId later = Gateway("Zulu");
  Service(later, "zulu.pager");

  ASSERT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), 0);
  EXPECT_EQ(config_.gatewayDocument, own);
  // 300 in the document becomes 30000, a hundred times as much, because intervals are kept in
  // hundredths of a second.
  EXPECT_EQ(config_.pollInterval, 30000u);
  // The gateway document names no trace file and has PagerMDMDebug at "NO", yet the name is filled
  // in.
  EXPECT_EQ(config_.traceFile, "~PGDEBUG.TMP");
  EXPECT_EQ(config_.modemFile, "Generic.TAP");
  EXPECT_TRUE(config_.modemScript.attention.has_value());
  // Sky was written first but mobile comes first: the view's order decides, not the order of
  // writing.
  EXPECT_EQ(Domains(), (std::vector<std::string>{"mobile.pager", "sky.pager"}));
  const PagerService& first = config_.services.front();
  // The service document has neither item; port and administrator are carried over from the
  // gateway document read before it.
  EXPECT_EQ(first.settings.port, "COM1");
  EXPECT_EQ(first.settings.administrator, "Pat Admin");
  EXPECT_EQ(first.settings.modemVolume, 1);
  // The service points at the script inside config_ and holds no copy, so config_ must stay in
  // place for as long as its services are used.
  EXPECT_EQ(first.modemScript, &config_.modemScript);
  // The first due time is checked relative to lastPoll, so the test does not depend on the clock:
  // 1000 hundredths are the ten seconds of kFirstPollDelay.
  HostTimeDate tenSecondsOn = first.lastPoll;
  HostAdjustTime(&tenSecondsOn, 1000);
  EXPECT_EQ(HostCompareTime(first.nextPoll, tenSecondsOn), 0);

  const std::vector<std::string> lines = host_.LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "VORPEX: Creating new message file: mobile.pager.box");
  EXPECT_EQ(lines[1], "VORPEX: Service mobile.pager loaded");
  EXPECT_EQ(lines[2], "VORPEX: Creating new message file: sky.pager.box");
  EXPECT_EQ(lines[3], "VORPEX: Service sky.pager loaded");
  EXPECT_EQ(os::TestExists(host_.data() + "/sky.pager.box"), 0);
}

TEST_F(ConfigLoadTest, TheStartTestsModemPortsOnlyAndSaysWhyOneIsBusy) {
  DocumentId own = Gateway("Hub");
  // A service over the network has no port to test: COM1 may be busy.
  DocumentId net = Service(own, "net.pager");
  HostHandle doc = 0;
  ASSERT_EQ(HostOpenDocument(names_, net, 0, &doc), kHostOk);
  HostSetItemText(doc, "PagerPhone", "tcp://127.0.0.1:6000");
  ASSERT_EQ(HostUpdateDocument(doc, 0), kHostOk);
  HostCloseDocument(doc);
  const std::string lock = os::UucpLockPath(host_.dir() + "/dev/COM1");
  // The lock needs a process that is running and is not this one. The parent's id gives both; by
  // the UUCP convention a lock whose process is gone counts as stale.
  os::WriteFile(lock, os::UucpLockContent(::getppid()));
  ASSERT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), 0);
  EXPECT_EQ(Domains(), std::vector<std::string>{"net.pager"});

  // A modem service on the busy port stops the start, saying who has it.
  config_ = PagerGatewayConfig{};
  // The fresh configuration has lost the name set in SetUp, and without it no gateway document
  // would match.
  config_.serverName = "Hub";
  Service(own, "sky.pager");
  ConfigReport report;
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_, &report), kMsgPortError);
  EXPECT_EQ(report.failure, "COM1 -> " + host_.dir() + "/dev/COM1: in use by another program (" +
                                lock + ")");
  std::filesystem::remove(lock);
}

TEST_F(ConfigLoadTest, ExistingMailFileIsOpenedWithoutCreating) {
  DocumentId own = Gateway("Hub");
  Service(own, "sky.pager");
  HostHandle file = 0;
  // The file is made beforehand under the name the service document gives, so the line "Creating
  // new message file" must be absent from the log.
  ASSERT_EQ(HostMailCreateFile("sky.pager.box", "mailbox.kvt", "sky.pager", &file), kHostOk);
  HostMailCloseFile(file);
  ASSERT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), 0);
  EXPECT_EQ(host_.LogLines(), std::vector<std::string>{"VORPEX: Service sky.pager loaded"});
}

TEST_F(ConfigLoadTest, OtherServersOnlyIsReportedWithTheCommonName) {
  Service(Gateway("Alpha"), "alpha.pager");
  Gateway("CN=Hub/O=Org");  // the full name is not the common name
  // The load has logged the line with the server's name itself, hence kStatusReported and not a
  // message number.
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kStatusReported);
  EXPECT_EQ(host_.LogLines(),
            std::vector<std::string>{
                "VORPEX: Pager Gateway configuration not found for server Hub in Names.Kvd."});
  EXPECT_TRUE(config_.services.empty());
}

// Differs from the case of no matching gateway: the own document is found and read, but the only
// service stands below Zulu and does not count.
TEST_F(ConfigLoadTest, OwnGatewayWithoutServicesGivesNoServiceForms) {
  Gateway("Hub");
  Service(Gateway("Zulu"), "zulu.pager");
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kMsgNoServiceForms);
  EXPECT_TRUE(config_.modemScript.attention.has_value());  // the gateway document was read
}

// "PagerV1" is the beginning of both valid types and "PagerV1SX" continues one of them, so a
// comparison of prefixes would let one of them through.
TEST_F(ConfigLoadTest, DocumentIsReadByItsWholeTypeIgnoringCase) {
  const struct {
    const char* type;
    uint16_t status;
  } cases[] = {{"PagerV1", kMsgGatewayFormError},
               {"PagerV1SX", kMsgGatewayFormError},
               {"", kMsgGatewayFormError},
               {"pagerv1s", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ConfigLoadState state;
    state.config = &config_;
    state.modem = &modem_;
    ASSERT_EQ(ConfigInit(state), 0);
    // Normally taken from the gateway document, which is not read here; the accepted case needs it
    // for the port test.
    config_.port = "COM1";
    // Takes the place of ConfigOpenView and ConfigReadView. The state receives the handle and
    // releases it when it goes at the end of the pass.
    ASSERT_EQ(
        HostOpenDocument(names_, Service(0, "sky.pager", c.type), 0, state.document.Receive()),
        kHostOk);
    EXPECT_EQ(ConfigReadDocument(state), c.status);
    EXPECT_EQ(!config_.services.empty(), c.status == 0);
    // The state is new in each pass but config_ is shared, so a service left over would spoil the
    // next check for an empty list.
    config_.services.clear();
  }
}

TEST_F(ConfigLoadTest, BadServiceItemStopsTheLoadKeepingEarlierServices) {
  DocumentId own = Gateway("Hub");
  Service(own, "a.pager");
  DocumentId bad = Service(own, "b.pager");
  HostHandle doc = 0;
  ASSERT_EQ(HostOpenDocument(names_, bad, 0, &doc), kHostOk);
  HostSetItemText(doc, "PagerParity", "MARK");
  ASSERT_EQ(HostUpdateDocument(doc, 0), kHostOk);
  HostCloseDocument(doc);

  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kMsgGatewayFormError);
  // b.pager is missing from the list: the items are checked before a service is appended. A
  // failing port or mail file comes later and leaves its service in the list.
  EXPECT_EQ(Domains(), std::vector<std::string>{"a.pager"});
  EXPECT_EQ(host_.LogLines().back(), "b.pager Service: Item (Parity) invalid.");
}

TEST_F(ConfigLoadTest, MistypedServiceDocumentStopsTheLoadKeepingEarlierServices) {
  DocumentId own = Gateway("Hub");
  Service(own, "a.pager");
  Service(own, "b.pager", "PagerV2");  // the view has it all the same
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kMsgGatewayFormError);
  EXPECT_EQ(Domains(), std::vector<std::string>{"a.pager"});
}

TEST_F(ConfigLoadTest, PortThatFailsItsTestStopsTheLoad) {
  DocumentId own = Gateway("Hub");
  Service(own, "a.pager");
  HostHandle doc = 0;
  ASSERT_EQ(HostOpenDocument(names_, own, 0, &doc), kHostOk);
  HostSetItemText(doc, "PagerPort", "COM7");  // no such device
  ASSERT_EQ(HostUpdateDocument(doc, 0), kHostOk);
  HostCloseDocument(doc);
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kMsgPortError);
  EXPECT_EQ(Domains(), std::vector<std::string>{"a.pager"});  // unloaded at the stop
  // Not even the line about creating a mail file is there, so the port is tested before the mail
  // file is touched.
  EXPECT_TRUE(host_.LogLines().empty());  // the service was not loaded
}

// A WCTP service has no port to test (the gateway's COM7 does not exist);
// its URL must be one it may use, and a CA file kivra.ini names must be
// readable. Its senderID is the server's common name unless it names one.
TEST_F(ConfigLoadTest, WctpServiceIsCheckedByItsUrlAndCaFileNotByAPort) {
  DocumentId own = Gateway("Hub");
  SetText(own, "PagerPort", "COM7");
  DocumentId service = WctpService(own, "wctp.pager", "https://wctp.example.net/wctp");
  ASSERT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), 0);
  ASSERT_EQ(Domains(), std::vector<std::string>{"wctp.pager"});
  // Refers into the service list and is invalid once the loop below clears it.
  const ServiceSettings& loaded = config_.services.front().settings;
  EXPECT_EQ(loaded.protocol, kProtocolWctp);
  EXPECT_EQ(loaded.senderId, "Hub");
  EXPECT_EQ(loaded.caFile, "");
  EXPECT_FALSE(loaded.allowPlainHttp);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Service wctp.pager loaded");

  const std::string caFile = host_.dir() + "/ca.pem";
  struct Case {
    const char* url;
    const char* plainHttp;  // PagerAllowPlainHTTP
    std::string caFile;     // PagerCAFile
    uint16_t status;
    std::string logged;     // the last line
  } cases[] = {
      {"http://wctp.example.net/wctp", "", "", kStatusReported,
       "VORPEX: WCTP URL refused for wctp.pager: http:// sends the security code in the "
       "clear; it needs PagerAllowPlainHTTP=1"},
      {"http://wctp.example.net/wctp", "1", "", 0, "VORPEX: Service wctp.pager loaded"},
      {"5551234", "", "", kStatusReported,
       "VORPEX: WCTP URL refused for wctp.pager: not a URL of the form "
       "https://HOST[:PORT]/PATH"},
      {"https://wctp.example.net/wctp", "", caFile, kStatusReported,
       "VORPEX: Error reading CA file: " + caFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    config_.services.clear();
    SetText(service, "PagerPhone", c.url);
    // Both variables are written in each case, because they outlast a load and would otherwise
    // carry over from the case before.
    ASSERT_EQ(HostSetIniString(kPlainHttpVariable, c.plainHttp), kHostOk);
    ASSERT_EQ(HostSetIniString(kCaFileVariable, c.caFile), kHostOk);
    EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), c.status);
    EXPECT_EQ(host_.LogLines().back(), c.logged);
  }
  // Holds for the last case, whose load failed on the CA file: the service had been appended with
  // its settings by then.
  EXPECT_TRUE(config_.services.front().settings.caFile == caFile);

  config_.services.clear();
  // PagerCAFile and the https URL still stand from the last case, so creating the file is enough
  // to turn that failure into a load. The load accepts this lone header line, so it does not
  // require a complete certificate.
  os::WriteFile(caFile, "-----BEGIN CERTIFICATE-----\n");
  SetText(service, "PagerSenderID", "hub-pager");
  ASSERT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), 0);
  EXPECT_EQ(config_.services.front().settings.senderId, "hub-pager");
}

TEST_F(ConfigLoadTest, MissingViewAndMissingAddressBookAreReported) {
  HostCloseDatabase(names_);
  // Keeps TearDown from closing the old handle a second time.
  names_ = 0;
  ASSERT_EQ(HostDeleteDatabase(host_.data() + "/names.kvd"), kHostOk);
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kMsgNamesOpenError);
  // An empty book without the kit's design: it opens, and the load now fails one step later, at
  // the view.
  ASSERT_EQ(HostCreateDatabase(host_.data() + "/names.kvd", kHostDatabaseClass, 0), kHostOk);
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kMsgGatewayViewError);
}

TEST_F(ConfigLoadTest, MissingModemFileEndsTheLoadAfterItsMessage) {
  Service(Gateway("Hub"), "sky.pager");
  // The modem file is read with the gateway document, before the services, so the list stays
  // empty.
  ASSERT_EQ(unlink((host_.data() + "/Generic.TAP").c_str()), 0);
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kStatusReported);
  EXPECT_TRUE(config_.services.empty());
}


TEST_F(ConfigLoadTest, MailFileThatCannotBeOpenedOrCreatedStopsTheLoad) {
  DocumentId own = Gateway("Hub");
  Service(own, "sky.pager");
  // The file exists but is no database, so the load reports an opening error and does not replace
  // it with a new one.
  os::WriteFile(host_.data() + "/sky.pager.box", "not a database");
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kStatusReported);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Error opening message file: sky.pager.box");
  EXPECT_EQ(Domains(), std::vector<std::string>{"sky.pager"});  // unloaded at the stop

  config_.services.clear();
  ASSERT_EQ(unlink((host_.data() + "/sky.pager.box").c_str()), 0);
  // With neither the mail file nor its template there, the load gets as far as creating the file
  // and fails at that step.
  ASSERT_EQ(HostDeleteDatabase(host_.data() + "/mailbox.kvt"), kHostOk);
  EXPECT_EQ(ConfigLoad(&config_, &modem_, &pageLog_), kStatusReported);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Error creating message file: sky.pager.box");
}

}  // namespace
}  // namespace gateway

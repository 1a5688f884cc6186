#include "gateway/task/gateway_poll.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gateway/log/page_log.h"
#include "gateway/task/task_runtime.h"
#include "gateway/testing/test_host.h"
#include "host/host.h"
#include "host/internal/store.h"
#include "os/clock.h"
#include "os/fake_clock.h"

namespace gateway {
namespace {

int64_t LocalMillis(int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

constexpr uint32_t kOneHour = 360000;  // hundredths

// Two services as the configuration leaves them: due ten seconds after
// loading, polled every hour, with mail files that do not exist.
class PollScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.pollInterval = kOneHour;
    for (const char* domain : {"alpha.pager", "beta.pager"}) {
      PagerService& service = config_.services.emplace_back();
      service.settings.domain = domain;
      service.settings.mailFile = host_.data() + "/" + domain + ".box";
      HostCurrentTime(&service.lastPoll);
      service.nextPoll = service.lastPoll;
      HostAdjustTime(&service.nextPoll, 1000);
      service.counters.callsToday = 3;
    }
    HostCurrentTime(&task_.lastIdle);
    // Daily summaries go into a page log of the test server's own, there
    // already, so that opening it logs nothing.
    ASSERT_EQ(HostCreateDatabase("PageLog.kvd", kHostDatabaseClass, 0), kHostOk);
    ASSERT_EQ(PageLogOpen(pageLog_, "PageLog.kvd", ""), 0);
  }
  void TearDown() override { (void)PageLogClose(pageLog_, ""); }

  PagerService& alpha() { return config_.services[0]; }
  PagerService& beta() { return config_.services[1]; }

  // Advances the clock by `ms` and runs one pass; gives whether it visited.
  bool PassAfter(uint64_t ms, bool firstPass = false) {
    clock_.Advance(ms);
    HostCurrentTime(&task_.lastIdle);
    return GatewayVisitServices(task_, tap_, pageLog_, config_, scans_, firstPass);
  }

  os::FakeClock clock_{1'000'000, LocalMillis(10, 12, 0)};
  os::ScopedClock in_force_{clock_};
  testing::TestHost host_;
  PagerGatewayConfig config_;
  TaskContext task_;
  ModemDriver modem_;
  TapContext tap_{.modem = modem_};
  PageLog pageLog_;
  ScanRun scans_{host_.DataPath("PGWSCAN.JNL")};
};

TEST_F(PollScheduleTest, FirstPassVisitsEveryServiceThenThePeriodIsHonoured) {
  EXPECT_TRUE(PassAfter(10, /*firstPass=*/true));
  const HostTimeDate visited = alpha().lastPoll;
  EXPECT_EQ(beta().lastPoll.ticks, visited.ticks);
  HostTimeDate due = visited;
  HostAdjustTime(&due, kOneHour);
  EXPECT_EQ(HostCompareTime(alpha().nextPoll, due), 0);

  EXPECT_FALSE(PassAfter(59 * 60 * 1000));  // ten seconds passed long ago
  EXPECT_FALSE(PassAfter(60 * 1000));       // exactly an hour: not yet
  EXPECT_TRUE(PassAfter(10));
  EXPECT_GT(HostCompareTime(alpha().lastPoll, visited), 0);
  EXPECT_GT(HostCompareTime(beta().lastPoll, visited), 0);
}

TEST_F(PollScheduleTest, ServiceIsDueOnlyOnceItsOwnTimeHasPassed) {
  beta().nextPoll.ticks += 6000;  // a minute later than alpha
  EXPECT_FALSE(PassAfter(9000));
  EXPECT_TRUE(PassAfter(2000));   // 11 s: alpha only
  EXPECT_EQ(beta().lastPoll.ticks + 1100, alpha().lastPoll.ticks);
}

TEST_F(PollScheduleTest, MissingMailFileIsReportedAndTheNextVisitStillScheduled) {
  EXPECT_TRUE(PassAfter(10, /*firstPass=*/true));
  const std::vector<std::string> lines = host_.LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "VORPEX: Error opening message file: " + alpha().settings.mailFile);
  EXPECT_EQ(lines[1], "VORPEX: Error opening message file: " + beta().settings.mailFile);
  EXPECT_GT(HostCompareTime(alpha().nextPoll, alpha().lastPoll), 0);
}

TEST_F(PollScheduleTest, NewDayOnTheFirstPassIsIgnoredAndPostedOnALaterOne) {
  clock_.SetCalendarMillis(LocalMillis(10, 3, 0));
  HostCurrentTime(&task_.lastIdle);
  GatewayDailyWork(task_, pageLog_, config_, /*firstPass=*/true);
  EXPECT_EQ(alpha().counters.callsToday, 3u);  // noted, nothing posted
  GatewayDailyWork(task_, pageLog_, config_, false);
  EXPECT_EQ(alpha().counters.callsToday, 3u);  // the same day is not new again

  clock_.SetCalendarMillis(LocalMillis(11, 2, 5));
  HostCurrentTime(&task_.lastIdle);
  GatewayDailyWork(task_, pageLog_, config_, false);
  EXPECT_EQ(alpha().counters.callsToday, 0u);
  EXPECT_EQ(beta().counters.callsToday, 0u);
  // The mail files that are not there are passed over without a word.
  EXPECT_EQ(host_.LogLines(), (std::vector<std::string>{
                                  "VORPEX: Logging daily statistics for alpha.pager",
                                  "VORPEX: Logging daily statistics for beta.pager"}));
}

TEST_F(PollScheduleTest, NewDayGivesEveryMailFileTheHostsUpkeep) {
  // A mail file that has held a long message: the upkeep gives the room back.
  ASSERT_EQ(HostCreateDatabase(alpha().settings.mailFile, kHostDatabaseClass, 0), kHostOk);
  {
    std::unique_ptr<host::Store> store;
    ASSERT_EQ(host::Store::Open(alpha().settings.mailFile, &store), kHostOk);
    host::Note note;
    note.note_class = kNoteClassDocument;
    note.Set(host::Item::Text("Body", std::string(500000, 'x')));
    ASSERT_EQ(store->Write(&note), kHostOk);
    ASSERT_EQ(store->Delete(note.id), kHostOk);
  }
  const auto before = std::filesystem::file_size(alpha().settings.mailFile);
  clock_.SetCalendarMillis(LocalMillis(11, 3, 0));
  HostCurrentTime(&task_.lastIdle);
  GatewayDailyWork(task_, pageLog_, config_, false);
  EXPECT_LT(std::filesystem::file_size(alpha().settings.mailFile), before / 4);
}

TEST_F(PollScheduleTest, OffSwitchIsReadOnlyAfterAPassThatVisitedAService) {
  // The gateway document says "Yes" and was changed after the start.
  HostHandle names = 0;
  ASSERT_EQ(HostCreateDatabase("names.kvd", kHostDatabaseClass, 0), kHostOk);
  ASSERT_EQ(HostOpenDatabase("names.kvd", &names), kHostOk);
  ASSERT_EQ(HostDatabaseModifiedTime(names, &config_.namesModified), kHostOk);
  clock_.Advance(5000);
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(names, &doc), kHostOk);
  HostSetItemText(doc, kOnOffItem, "Yes");
  ASSERT_EQ(HostUpdateDocument(doc, 0), kHostOk);
  config_.gatewayDocument = HostDocumentId(doc);
  HostCloseDocument(doc);
  HostCloseDatabase(names);

  GatewayPollLoop(task_, config_, tap_, pageLog_, scans_);
  // The first pass visited both services; the second read the switch.
  EXPECT_EQ(host_.LogLines(), (std::vector<std::string>{
                                  "VORPEX: Error opening message file: " + alpha().settings.mailFile,
                                  "VORPEX: Error opening message file: " + beta().settings.mailFile}));
}


std::string OnOffOf(HostHandle db, DocumentId id) {
  HostHandle doc = 0;
  EXPECT_EQ(HostOpenDocument(db, id, 0, &doc), kHostOk);
  char value[80] = {};
  HostGetItemText(doc, kOnOffItem, value, sizeof value);
  HostCloseDocument(doc);
  return value;
}

TEST(GatewayCheckOnOffTest, ReadsTheSwitchOnlyAfterTheAddressBookChanged) {
  os::FakeClock clock(1'000'000, LocalMillis(10, 12, 0));
  os::ScopedClock inForce(clock);
  testing::TestHost host;
  const std::string path = host.data() + "/names.kvd";
  ASSERT_EQ(HostCreateDatabase(path, kHostDatabaseClass, 0), kHostOk);
  HostHandle db = 0;
  ASSERT_EQ(HostOpenDatabase(path, &db), kHostOk);
  HostHandle doc = 0;
  ASSERT_EQ(HostCreateDocument(db, &doc), kHostOk);
  HostSetItemText(doc, kOnOffItem, "YES");
  ASSERT_EQ(HostUpdateDocument(doc, 0), kHostOk);
  const DocumentId id = HostDocumentId(doc);

  PagerGatewayConfig config;
  config.gatewayDocument = id;
  ASSERT_EQ(HostDatabaseModifiedTime(db, &config.namesModified), kHostOk);
  EXPECT_EQ(GatewayCheckOnOff(config), 0);  // unchanged since the start: not read
  EXPECT_EQ(OnOffOf(db, id), "YES");

  clock.Advance(5000);
  HostSetItemText(doc, "PagerAdmin", "Someone Else");
  ASSERT_EQ(HostUpdateDocument(doc, 0), kHostOk);
  HostCloseDocument(doc);
  EXPECT_EQ(GatewayCheckOnOff(config), 1);
  EXPECT_EQ(OnOffOf(db, id), "No");
  EXPECT_EQ(GatewayCheckOnOff(config), 0);  // "No" leaves it running
  HostCloseDatabase(db);
}

}  // namespace
}  // namespace gateway

/*
 * Tests the status site by storing gateway documents, log lines, a task file and a scan journal,
 * then searching the returned HTML for exact fragments. The fixture builds the site before SetUp
 * stores anything, and some tests write between two requests, so they rely on each request seeing
 * the data as it is then. SetUp puts markup into several stored texts, and Get maps a short view
 * name to the site's method. Because fragments must match character by character, a change of
 * wording or markup in a view also needs a change here.
 */
#include "tools/web/site.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "gateway/messages.h"
#include "gateway/task/scan_journal.h"
#include "host/internal/time_convert.h"
#include "tools/web/web_fixture.h"

namespace web {
namespace {

using host::Item;
using testing::At;

class SiteTest : public ::testing::Test, public testing::WebFixture {
 protected:
  // WebFixture is a base class, so it is constructed before site_ and data() can be called here.
  SiteTest() : site_(data(), "CN=Hub/O=Org") {}
  // Each test starts with one service, one page, one trace, one waiting message with a single
  // recipient and one log line. Indexes and counts expected further down depend on this.
  void SetUp() override {
    DocumentId gateway = AddGateway({Item::Text("PagerAdmin", "<b>admin</b>")});
    AddService(gateway, "sky.pager", "sky.box");
    page_ = Page(At("2026-05-01", 8), "sky.pager", "5550001", "<script>alert(1)</script>",
                 "a & b \"q\" 'x'");
    // The first test expects eight asterisks in place of the eight characters of SECRET77.
    trace_ = Trace(At("2026-05-01", 8, 1), "<ESC>PG1SECRET77\\r<STX>5550001\\r<i>hi</i>");
    Waiting("sky.box", At("2026-05-01", 9), "<img src=x onerror=alert(1)>", "<i>subject</i>",
            {"5550009@sky.pager"});
    Log(At("2026-05-01", 8, 30), "VORPEX: Unable to send page by user <script>x</script>: No connect.");
  }
  Reply Get(const std::string& what, Params params = {}) {
    if (what == "overview") return site_.Overview();
    if (what == "pages") return site_.Pages(params);
    if (what == "stats") return site_.Stats(params);
    // Any other name ends up here, so a misspelt view name would be tested as a detail request.
    return site_.Detail(params);
  }

  StatusSite site_;
  DocumentId page_ = 0, trace_ = 0;
};

TEST_F(SiteTest, EveryValueShowsAsText) {
  Reply pages = Get("pages");
  ASSERT_EQ(pages.status, 200);
  EXPECT_NE(pages.body.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
  EXPECT_NE(pages.body.find("a &amp; b &quot;q&quot; &#39;x&#39;"), std::string::npos);
  EXPECT_NE(pages.body.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // Filter values are tested along with stored data, since they can come back in the page: Stats,
  // for one, puts the service into its chart titles.
  const std::vector<std::pair<std::string, Params>> all = {
      {"overview", {}},
      {"pages", {}},
      {"pages", {{"sender", "<script>"}, {"pin", "\"><b>"}}},
      {"stats", {{"service", "<script>"}}},
      {"detail", {{"doc", std::to_string(page_)}}},
      {"detail", {{"doc", std::to_string(trace_)}}},
      {"detail", {{"line", "0"}}},
      {"detail", {{"service", "sky.pager"}, {"msg", "1"}, {"r", "0"}}},
  };
  for (const auto& [what, params] : all) {
    SCOPED_TRACE(what + " " + (params.empty() ? "" : params.begin()->second));
    Reply reply = Get(what, params);
    EXPECT_EQ(reply.status, 200);
    // The search covers the whole body, so the views' own markup must not use these tags either.
    // For script and img the closing bracket is left out, which also catches tags with attributes.
    for (const char* raw : {"<script", "<img", "<b>", "<i>", "SECRET77"}) {
      EXPECT_EQ(reply.body.find(raw), std::string::npos) << raw << " in " << reply.body;
    }
  }
  Reply trace = Get("detail", {{"doc", std::to_string(trace_)}});
  EXPECT_NE(trace.body.find("&lt;ESC&gt;PG1********\\r"), std::string::npos) << trace.body;
}

TEST_F(SiteTest, TheOverviewShowsTheGatewaysTaskAndItsLatestLines) {
  // Asked before the task file is written, so that the same row can be seen to change to running
  // below.
  EXPECT_NE(Get("overview").body.find("<th scope=\"row\">Task</th><td class=\"muted\">not running"),
            std::string::npos);
  std::filesystem::create_directories(inst().DataPath(".tasks"));
  // The first line is this test's own process id, which is sure to be alive during the test. The
  // third line is the activity that the Task row shows.
  os::WriteFile(inst().DataPath(".tasks/vorpex.task"),
                std::to_string(getpid()) + "\nPager Gateway\nSending page to 5550001 from Ann\n");
  Log(At("2026-05-01", 7), "VORPEX: Pager Gateway Version 1.12 started");
  Log(At("2026-05-01", 9), "VORPEX: Page successfully sent by user Ann Lee");
  // The success at 09:00 takes the place of the 08:30 failure from SetUp as the last outcome.
  EXPECT_NE(Get("overview").body.find("<th scope=\"row\">Last outcome</th><td>2026-05-01 09:00:00 "
                                      "<span class=\"reason\">VORPEX: Page successfully sent by "
                                      "user Ann Lee</span></td>"),
            std::string::npos);
  Log(At("2026-05-01", 10), "VORPEX: Error opening page port COM1: File does not exist");
  // Two lines describe one rejected page: this one names the recipient 5550666, the next one gives
  // the reason, and the last row expected below joins them. Both are logged at 11:00, so the time
  // alone does not order them.
  Log(At("2026-05-01", 11), "VORPEX: WCTP page not delivered: sky.pager 5550666: errorCode 403 x");
  Log(At("2026-05-01", 11), "VORPEX: Unable to send page by user Ann: Message rejected by paging "
                            "company: 403 x");
  Reply overview = Get("overview");
  for (const char* row : {
           "<th scope=\"row\">Task</th><td>running: Sending page to 5550001 from Ann</td>",
           "<th scope=\"row\">Last start or stop</th><td>2026-05-01 07:00:00 <span class=\"reason\">"
           "VORPEX: Pager Gateway Version 1.12 started</span></td>",
           "<th scope=\"row\">Last outcome</th><td>2026-05-01 11:00:00 <span class=\"reason\">"
           "VORPEX: Unable to send page by user Ann: Message rejected by paging company: 403 x"
           "</span></td>",
           "<th scope=\"row\">Last error</th><td>2026-05-01 11:00:00 <span class=\"reason\">"
           "VORPEX: Unable to send page by user Ann: Message rejected by paging company: 403 x"
           "</span></td>",
           "<td>dials 5551234 on COM1 at 9600 7E1</td>",
           "> to 5550666 <span class=\"reason\">Message rejected by paging company: 403 x</span></td>",
       }) {
    EXPECT_NE(overview.body.find(row), std::string::npos) << row;
  }
}

TEST_F(SiteTest, BadRequestsGetAStatus) {
  struct Case {
    const char* what;
    Params params;
    int status;
  } cases[] = {
      {"detail", {{"doc", "999"}}, 404},
      {"detail", {{"doc", "abc"}}, 404},
      {"detail", {{"line", "5"}}, 404},
      {"detail", {{"line", "-1"}}, 404},
      {"detail", {{"service", "sky.pager"}, {"msg", "1"}, {"r", "3"}}, 404},
      {"detail", {{"service", "none.pager"}, {"msg", "1"}, {"r", "0"}}, 404},
      {"detail", {}, 404},
      {"pages", {{"day", "2026-13-01"}}, 400},
      {"pages", {{"outcome", "lost"}}, 400},
      {"pages", {{"page", "0"}}, 400},
      {"pages", {{"page", "99999999"}}, 400},
      {"stats", {{"days", "3"}}, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + (c.params.empty() ? "" : c.params.begin()->second));
    EXPECT_EQ(Get(c.what, c.params).status, c.status);
  }
  EXPECT_EQ(site_.NotFound().status, 404);
}

TEST_F(SiteTest, TheListComesInPagesOfFifty) {
  // Each page is a minute later than the one before, so the pin tells its age: 5550 is the oldest
  // and 555119 the newest. With the newest first, page one holds i from 119 to 70 and page three
  // holds 19 to 0.
  for (int i = 0; i < 120; ++i) Page(At("2026-05-02", 0, i), "sky.pager", "555" + std::to_string(i), "Bo");
  // The stored sender is Bo, so finding all 120 also shows that the filter ignores case. It keeps
  // the records from SetUp out of the count.
  Params params = {{"sender", "bo"}};
  Reply first = Get("pages", params);
  EXPECT_NE(first.body.find("Pages 1 to 50 of 120, newest first."), std::string::npos);
  EXPECT_NE(first.body.find("<a href=\"/pages?sender=bo&amp;page=2\" rel=\"next\">Older</a>"),
            std::string::npos);
  EXPECT_EQ(first.body.find("rel=\"prev\""), std::string::npos);
  EXPECT_NE(first.body.find("<td>555119</td>"), std::string::npos);
  params.emplace("page", "3");
  Reply last = Get("pages", params);
  EXPECT_NE(last.body.find("Pages 101 to 120 of 120, newest first."), std::string::npos);
  EXPECT_NE(last.body.find("rel=\"prev\">Newer</a>"), std::string::npos);
  EXPECT_EQ(last.body.find("rel=\"next\""), std::string::npos);
  EXPECT_NE(last.body.find("<td>5550</td>"), std::string::npos);
}

// Calendar milliseconds of a local time, as the gateway's clock gives them.
int64_t LocalMillis(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so May 2026 becomes 126 and 4.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // A negative value lets mktime work out whether daylight saving applies; a fixed 0 could shift
  // the May times by an hour.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

// The gateway's scan journal, written by the gateway's own code, says what
// each waiting recipient waits for; a journal that is a link is not read.
TEST_F(SiteTest, TheJournalTellsWhatAWaitingPageWaitsFor) {
  // Three recipients for three states: the first gets a waiting record, the second a sent one and
  // the third no record at all.
  const DocumentId id = Waiting("sky.box", At("2026-05-01", 10), "Ann Lee", "Fire drill",
                                {"5550011@sky.pager", "5550012@sky.pager", "5550013@sky.pager"});
  std::unique_ptr<host::Store> box;
  ASSERT_EQ(host::Store::OpenReadOnly(inst().DataPath("sky.box"), 1000, &box), kHostOk);
  host::Note message;
  ASSERT_EQ(box->Read(id, &message), kHostOk);
  box.reset();
  // The key takes PostedDate as the stored document gives it, which is why the message is read
  // back first.
  const gateway::MessageKey key{"sky.box", id, message.Find("PostedDate")->AsText()};
  {
    // The enclosing block destroys the journal object before the first request, so the site reads
    // only after the writer is gone.
    gateway::ScanJournal journal(inst().DataPath(gateway::kScanJournalFile));
    gateway::RecipientStep waits;
    waits.kind = gateway::RecipientStep::Kind::kWaiting;
    waits.status = gateway::kMsgNoConnect;
    // Part 1 was accepted with 80 characters, which the row shows as 80 and as parts accepted: 1.
    // The sent record below uses part 0 with 12 characters, and its row shows just 12.
    waits.sent = {{1, 80}};
    waits.firstAttempt = LocalMillis(2026, 5, 1, 10, 1);
    waits.attempts = 2;
    waits.nextAttempt = LocalMillis(2026, 5, 1, 10, 5);
    ASSERT_TRUE(journal.Record(key, 0, waits));
    gateway::RecipientStep sent;
    sent.status = 0;
    sent.sent = {{0, 12}};
    ASSERT_TRUE(journal.Record(key, 1, sent));
  }
  // Both filters are needed: SetUp also leaves a waiting message, but from another sender.
  Reply pages = Get("pages", {{"outcome", "waiting"}, {"sender", "Ann Lee"}});
  for (const char* cell : {
           "<td>5550011</td><td>Ann Lee</td><td>Fire drill</td><td class=\"num\">80</td>"
           "<td class=\"outcome-waiting\">waiting <span class=\"reason\">attempt 2 failed (No "
           "connect.), next attempt 2026-05-01 10:05:00</span> <span class=\"reason\">first "
           "attempt 2026-05-01 10:01:00; parts accepted: 1</span></td>",
           "<td>5550012</td><td>Ann Lee</td><td>Fire drill</td><td class=\"num\">12</td>"
           "<td class=\"outcome-waiting\">waiting <span class=\"reason\">sent; the router is told "
           "at the gateway&#39;s next scan</span></td>",
           "<td>5550013</td><td>Ann Lee</td><td>Fire drill</td><td class=\"num\"></td>"
           "<td class=\"outcome-waiting\">waiting <span class=\"reason\">for the gateway&#39;s next "
           "scan</span></td>",
       }) {
    EXPECT_NE(pages.body.find(cell), std::string::npos) << cell << " in " << pages.body;
  }
  EXPECT_NE(Get("overview").body.find("<td>5550011</td><td>Ann Lee</td><td>Fire drill</td>"
                                      "<td>2026-05-01 10:05:00</td>"),
            std::string::npos);
  Reply detail = Get("detail", {{"service", "sky.pager"}, {"msg", std::to_string(id)}, {"r", "0"}});
  EXPECT_NE(detail.body.find("<dt>Next attempt</dt><dd>2026-05-01 10:05:00</dd>"), std::string::npos)
      << detail.body;

  const std::string journal = inst().DataPath(gateway::kScanJournalFile);
  std::filesystem::rename(journal, journal + ".real");
  // The link leads to the same valid journal, so only its being a link can make the read fail. The
  // rename has to come first because a link cannot be created over an existing name.
  std::filesystem::create_symlink(journal + ".real", journal);
  Reply linked = Get("overview");
  EXPECT_NE(linked.body.find("scan journal PGWSCAN.JNL cannot be read"),
            std::string::npos);
  // The overview showed this time before the swap, so its absence proves that nothing was taken
  // through the link.
  EXPECT_EQ(linked.body.find("2026-05-01 10:05:00"), std::string::npos);
}

TEST_F(SiteTest, ANumberedPartSaysWhichPartItIs) {
  const DocumentId part = Write(
      "PageLog.kvd", {Item::Text("Form", "Pager Message Log"), Item::Text("PageMessageDomain", "sky.pager"),
                      Item::Time("PageMessageDate", host::TimeFromKey(At("2026-05-03", 8))),
                      Item::Text("PageMessageOrigin", "Cy"), Item::Text("PageMessagePIN", "5550021"),
                      Item::Text("PageMessageSubject", "Alarm"), Item::Number("PageMessageLength", 80),
                      Item::Number("PageMessagePart", 2)});
  // The list puts length and part into one cell, while the detail view gives the part an entry of
  // its own.
  EXPECT_NE(Get("pages", {{"pin", "5550021"}}).body.find("<td class=\"num\">80, part 2</td>"),
            std::string::npos);
  EXPECT_NE(Get("detail", {{"doc", std::to_string(part)}})
                .body.find("<dt>Part</dt><dd>2 of a text sent in numbered parts</dd>"),
            std::string::npos);
  // The page from SetUp is the counterpart: its cell must close right after the length, so a part
  // label on every row would fail here.
  EXPECT_NE(Get("pages", {{"pin", "5550001"}}).body.find("<td class=\"num\">10</td>"),
            std::string::npos)
      << "a whole page names no part";
}

}  // namespace
}  // namespace web

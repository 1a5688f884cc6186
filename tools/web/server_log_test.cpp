/*
 * Checks the reader of the gateway's log on two levels: single lines matched without a file, and
 * logs written to the fixture's data directory and read through Refresh. The file tests append
 * lines, call Refresh, then look at events() or at the rows Collect makes of the page-not-sent
 * lines. A ServerLog remembers how far it has read, so the steps within a test build on each other
 * and cannot be reordered. Events stand in the order of their lines, rows newest first, so the
 * same page has different indexes in the two.
 */
#include "tools/web/server_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "gateway/messages.h"
#include "tools/web/time_text.h"
#include "tools/web/web_fixture.h"

namespace web {
namespace {

using namespace gateway;
using testing::At;

// Starts from a default filter, which selects every row as the tests' {} does, and lets the lambda
// narrow the one field under test.
template <typename F>
PageFilter Filter(F set) {
  PageFilter f;
  set(f);
  return f;
}

// The lines are given without a stamp, as MatchGatewayLine expects them. Where message is 0, the
// kind, arg and reason columns are fillers that the loop does not look at.
TEST(ServerLogTest, GatewayLinesAreKnownByTheirExactTexts) {
  struct Case {
    const char* line;
    uint16_t message;  // 0: not one of the gateway's lines
    EventKind kind;
    // The arguments stand in the order of the line, which differs between messages: the WCTP line
    // gives service then PIN ("sky.wctp 5550666"), the retry lines PIN then service ("5550001
    // sky.pager 2 120").
    const char* arg;
    // Neither the first nor the last ": " alone can mark where the reason starts. A sender may
    // hold one ("Ann: on call" with the reason "No connect."), and so may a reason ("File does not
    // exist: COM1 -> /dev/ttyS0: Permission denied" after the argument COM1).
    const char* reason;
  } cases[] = {
      {"VORPEX: Pager Gateway Version 1.12 started", kMsgStarted, EventKind::kStarted, "1.12", ""},
      {"VORPEX: Pager Gateway Version 1.12 shutdown", kMsgShutdown, EventKind::kStopped, "1.12", ""},
      {"VORPEX: Page successfully sent by user Ann Lee", kMsgPageSent, EventKind::kPageSent,
       "Ann Lee", ""},
      {"VORPEX: Unable to send page by user Ann Lee: Message rejected by paging company.",
       kMsgPageNotSent, EventKind::kPageNotSent, "Ann Lee", "Message rejected by paging company."},
      {"VORPEX: Unable to send page by user Ann: on call: No connect.", kMsgPageNotSent,
       EventKind::kPageNotSent, "Ann: on call", "No connect."},
      {"VORPEX: Unable to send page by user Kim: status 13190", kMsgPageNotSent,
       EventKind::kPageNotSent, "Kim", "status 13190"},
      {"VORPEX: Error opening page port COM1: File does not exist", kMsgPortOpenError,
       EventKind::kError, "COM1", "File does not exist"},
      {"VORPEX: Error opening page port COM1: File does not exist: COM1 -> /dev/ttyS0: "
       "Permission denied",
       kMsgPortOpenError, EventKind::kError, "COM1",
       "File does not exist: COM1 -> /dev/ttyS0: Permission denied"},
      {"Error opening port.", kMsgPortError, EventKind::kError, "", ""},
      {"VORPEX: Checksum error, please try again later", kMsgChecksumTryLater, EventKind::kError,
       "", ""},
      // A reason, which the message table marks as neither error nor warning.
      {"No connect.", 0, EventKind::kError, "", ""},
      {"sky.pager Service: Item (PagerBaudVal) invalid.", kMsgItemInvalid, EventKind::kError,
       "sky.pager PagerBaudVal", ""},
      {"VORPEX: Service sky.pager loaded", kMsgServiceLoaded, EventKind::kServiceLoaded,
       "sky.pager", ""},
      {"VORPEX: Logging daily statistics for sky.pager", kMsgDailyStatistics,
       EventKind::kSummaryPosted, "sky.pager", ""},
      {"VORPEX: Error reading CA file: /etc/kivra/ca.pem", kMsgCaFileError, EventKind::kError,
       "/etc/kivra/ca.pem", ""},
      {"VORPEX: WCTP page not delivered: sky.wctp 5550666: errorCode 403 Invalid recipientID",
       kMsgWctpNotDelivered, EventKind::kPageDetail, "sky.wctp 5550666",
       "errorCode 403 Invalid recipientID"},
      {"VORPEX: Page to 5550001 of sky.pager not sent (attempt 2), next attempt in 120 "
       "seconds: Error opening port.",
       kMsgRetryLater, EventKind::kPageRetry, "5550001 sky.pager 2 120", "Error opening port."},
      {"VORPEX: Page to 5550001 of sky.pager not sent after 7 attempts in 30 minutes: No connect.",
       kMsgRetryGaveUp, EventKind::kPageDetail, "5550001 sky.pager 7 30", "No connect."},
      {"VORPEX: No more pages from sky.box until what was done can be written", kMsgPagingHeld,
       EventKind::kError, "sky.box", ""},
      {"VORPEX: Pages from sky.box go out again", 0, EventKind::kError, "", ""},
      {"Router: delivered 1 message", 0, EventKind::kError, "", ""},
      {"Error opening port. and more", 0, EventKind::kError, "", ""},
      {"VORPEX: Service sky.pager loaded twice", 0, EventKind::kError, "", ""},
  };
  for (const Case& c : cases) {
    // The cases share the same expectations, so a failure has to name the line it was about.
    SCOPED_TRACE(c.line);
    std::optional<LogEvent> event = MatchGatewayLine(c.line);
    // The last two of these cases hold a known message with more text after it: a match must cover
    // the whole line, not just its beginning.
    if (c.message == 0) {
      EXPECT_FALSE(event.has_value());
      continue;
    }
    // An assertion, not an expectation: the checks below dereference the event.
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->message, c.message);
    EXPECT_EQ(event->kind, c.kind);
    EXPECT_EQ(event->arg, c.arg);
    EXPECT_EQ(event->reason, c.reason);
    EXPECT_EQ(event->text, c.line);
  }
}

class ServerLogFileTest : public ::testing::Test, public testing::WebFixture {
 protected:
  // The tests also write here directly, to leave a line without its newline or to move the log
  // away.
  std::string path() const { return inst().DataPath("kivra.log"); }
};

// One ServerLog goes through three stages: a log with an unfinished line, the same log with that
// line completed, and a new file under the old name.
TEST_F(ServerLogFileTest, TheLogIsReadOnceAndThenOnlyWhatWasAppended) {
  Log(At("2026-05-01", 8), "VORPEX: Pager Gateway Version 1.12 started");
  // Makes no event, yet its bytes count in the offsets of the lines after it.
  Log(At("2026-05-01", 8, 1), "Router: delivered 1 message");
  Log(At("2026-05-01", 8, 2), "VORPEX: Unable to send page by user Ann Lee: "
                              "Message rejected by paging company.");
  // No newline at the end, as when the reader comes while the line is being written. The temporary
  // stream is closed at the end of the statement, so the bytes are in the file before Refresh.
  std::ofstream(path(), std::ios::app) << "2026-05-01 08:03:00  VORPEX: Unable to send pa";
  ServerLog log(path());
  ASSERT_TRUE(log.Refresh());
  ASSERT_EQ(log.events().size(), 2u) << "the line being written waits";
  const uint64_t third = log.events()[1].offset;
  // An offset counts bytes from the start of the file, with stamps, newlines and passed-over
  // lines: 64 for the first line and 49 for the second put the third at 113.
  EXPECT_EQ(third, std::string("2026-05-01 08:00:00  VORPEX: Pager Gateway Version 1.12 started\n"
                               "2026-05-01 08:01:00  Router: delivered 1 message\n")
                       .size());
  std::ofstream(path(), std::ios::app) << "ge by user Bo: No connect.\n";
  ASSERT_TRUE(log.Refresh());
  ASSERT_EQ(log.events().size(), 3u);
  EXPECT_EQ(log.events()[2].arg, "Bo");
  // The stamp was written before the first Refresh and the sender after it, so both being right
  // shows that the line was read again from its start.
  EXPECT_EQ(log.events()[2].when, At("2026-05-01", 8, 3));
  ASSERT_NE(log.At(third), nullptr);
  EXPECT_EQ(log.At(third)->arg, "Ann Lee");
  // An offset must be the exact start of a line; one inside the line finds nothing.
  EXPECT_EQ(log.At(third + 1), nullptr);

  std::vector<PageRow> rows;
  size_t total = 0;
  ASSERT_EQ(log.Collect({}, 10, &rows, &total), kHostOk);
  // Three events but two rows: the start of the gateway is no page.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].sender, "Bo");
  // The outcome follows from the reason: "No connect." is a failure on the gateway's side, a
  // rejection by the paging company a refusal.
  EXPECT_EQ(rows[0].outcome, Outcome::kFailed);
  EXPECT_EQ(rows[1].outcome, Outcome::kRefused);
  EXPECT_EQ(rows[1].reason, "Message rejected by paging company.");
  ASSERT_EQ(log.Collect(Filter([](PageFilter& f) { f.outcome = Outcome::kRefused; }), 10, &rows, &total), kHostOk);
  EXPECT_EQ(total, 1u);
  // A row without a PIN does not pass a PIN filter, so neither row is counted.
  ASSERT_EQ(log.Collect(Filter([](PageFilter& f) { f.pin = "5550001"; }), 10, &rows, &total), kHostOk);
  EXPECT_EQ(total, 0u) << "the line names no PIN";

  // A rotated log: the new file is read from its start.
  std::rename(path().c_str(), (path() + ".1").c_str());
  // The old name is gone after the rename, so this makes a new file. The events of the old one are
  // dropped rather than added to, and offsets count from 0 again.
  Log(At("2026-05-02", 9), "VORPEX: Pager Gateway Version 1.12 shutdown");
  ASSERT_TRUE(log.Refresh());
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].kind, EventKind::kStopped);
  EXPECT_EQ(log.events()[0].offset, 0u);
}

// Three detail lines, of which just the first is used: its page follows at once, the second is cut
// off by a page sent, and the third is too old when its page comes.
TEST_F(ServerLogFileTest, AWctpDetailLineLendsItsServiceAndPinToThePageNotSent) {
  Log(At("2026-05-01", 8), "VORPEX: WCTP page not delivered: sky.wctp 5550666: errorCode 403 "
                           "Invalid recipientID");
  Log(At("2026-05-01", 8), "VORPEX: Unable to send page by user Ann Lee: Message rejected by "
                           "paging company: 403 Invalid recipientID");
  Log(At("2026-05-01", 9), "VORPEX: WCTP page not delivered: sky.wctp 5550001: HTTP status 500");
  Log(At("2026-05-01", 9), "VORPEX: Page successfully sent by user Bo");
  Log(At("2026-05-01", 9, 1), "VORPEX: Unable to send page by user Cy: No connect.");
  Log(At("2026-05-01", 10), "VORPEX: WCTP page not delivered: sky.wctp 5550002: no connection");
  Log(At("2026-05-01", 10, 11), "VORPEX: Unable to send page by user Di: No connect.");
  ServerLog log(path());
  ASSERT_TRUE(log.Refresh());
  std::vector<PageRow> rows;
  size_t total = 0;
  ASSERT_EQ(log.Collect({}, 10, &rows, &total), kHostOk);
  // Seven lines give three rows: detail lines and pages sent are not rows of this source.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].sender, "Ann Lee");
  EXPECT_EQ(rows[2].domain, "sky.wctp");
  EXPECT_EQ(rows[2].pin, "5550666");
  EXPECT_EQ(rows[2].detail, "errorCode 403 Invalid recipientID");
  EXPECT_EQ(rows[2].outcome, Outcome::kRefused) << "the carrier's refusal";
  EXPECT_EQ(rows[1].sender, "Cy");
  EXPECT_EQ(rows[1].pin, "") << "a page sent came between";
  EXPECT_EQ(rows[1].outcome, Outcome::kFailed);
  EXPECT_EQ(rows[0].sender, "Di");
  EXPECT_EQ(rows[0].pin, "") << "eleven minutes after the detail line";
  // The service is compared without regard to case. Cy and Di got no service, so they do not match
  // although their detail lines named it.
  ASSERT_EQ(log.Collect(Filter([](PageFilter& f) { f.service = "SKY.WCTP"; }), 10, &rows, &total),
            kHostOk);
  EXPECT_EQ(total, 1u);
}

// The end of a page's retries names the service and PIN that the gateway's
// page-not-sent line after it does not; an attempt that waits is no row.
TEST_F(ServerLogFileTest, TheEndOfARetryLendsItsServiceAndPinToThePageNotSent) {
  Log(At("2026-05-01", 8), "VORPEX: Page to 5550001 of sky.pager not sent (attempt 1), next "
                           "attempt in 60 seconds: Error opening port.");
  Log(At("2026-05-01", 8, 1), "VORPEX: Page to 5550001 of sky.pager not sent after 2 attempts in "
                              "1 minutes: Error opening port.");
  Log(At("2026-05-01", 8, 1), "VORPEX: Unable to send page by user Ann Lee: Error opening port.");
  // Two detail lines about one page: the end of the retries adds its text to the WCTP line's
  // instead of replacing it, joined by "; ".
  Log(At("2026-05-01", 9), "VORPEX: WCTP page not delivered: sky.wctp 5550002: HTTP status 503");
  Log(At("2026-05-01", 9), "VORPEX: Page to 5550002 of sky.wctp not sent after 3 attempts in 30 "
                           "minutes: No connect.");
  Log(At("2026-05-01", 9), "VORPEX: Unable to send page by user Bo: No connect.");
  // The retry line after this one discards it, so Cy's page must not take over PIN 5550003.
  Log(At("2026-05-01", 10), "VORPEX: WCTP page not delivered: sky.wctp 5550003: HTTP status 503");
  Log(At("2026-05-01", 10), "VORPEX: Page to 5550003 of sky.wctp not sent (attempt 1), next "
                            "attempt in 60 seconds: No connect.");
  Log(At("2026-05-01", 10), "VORPEX: Unable to send page by user Cy: Message rejected by paging "
                            "company.");
  ServerLog log(path());
  ASSERT_TRUE(log.Refresh());
  // A reference into the log's own events; it holds because no Refresh follows.
  const LogEvent& retry = log.events()[0];
  EXPECT_EQ(retry.kind, EventKind::kPageRetry);
  EXPECT_EQ(retry.domain, "sky.pager");
  EXPECT_EQ(retry.pin, "5550001");
  // Put together from the arguments of the line, here 1 and 60, not copied from its text.
  EXPECT_EQ(retry.detail, "attempt 1 failed, next attempt in 60 seconds");
  std::vector<PageRow> rows;
  size_t total = 0;
  ASSERT_EQ(log.Collect({}, 10, &rows, &total), kHostOk);
  // Nine lines, three rows: waiting attempts and detail lines show up just through the pages they
  // lend to.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].sender, "Ann Lee");
  EXPECT_EQ(rows[2].domain, "sky.pager");
  EXPECT_EQ(rows[2].pin, "5550001");
  EXPECT_EQ(rows[2].detail, "not sent after 2 attempts in 1 minutes");
  EXPECT_EQ(rows[2].outcome, Outcome::kFailed);
  EXPECT_EQ(rows[1].pin, "5550002");
  EXPECT_EQ(rows[1].detail, "HTTP status 503; not sent after 3 attempts in 30 minutes");
  EXPECT_EQ(rows[0].sender, "Cy");
  EXPECT_EQ(rows[0].pin, "") << "the WCTP line was about an attempt that waits";
  ASSERT_EQ(log.Collect(Filter([](PageFilter& f) { f.service = "sky.pager"; }), 10, &rows, &total),
            kHostOk);
  EXPECT_EQ(total, 1u);
}

}  // namespace
}  // namespace web

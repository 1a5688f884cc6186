/*
 * Tests the page log reader, and the merging of page sources, against a small log written before
 * each test. SetUp writes four pages, one call trace and one daily summary in time order, then
 * opens the store that the tests hand to their own PageLogReader. In the ListPages test, sources
 * with fixed rows or an error status join the reader. The masking of passwords is tested on plain
 * strings, with no log at all.
 */
#include "tools/web/page_log_reader.h"

#include <gtest/gtest.h>

#include "tools/web/time_text.h"
#include "tools/web/web_fixture.h"

namespace web {
namespace {

using testing::At;

// Takes a lambda so that a filter with a field or two set can be written inside a table of cases;
// the fields it leaves alone match everything.
template <typename F>
PageFilter Filter(F set) {
  PageFilter f;
  set(f);
  return f;
}

class PageLogReaderTest : public ::testing::Test, public testing::WebFixture {
 protected:
  void SetUp() override {
    // p1 and p3 share a PIN and, ignoring case, the words of the sender; p1, p2 and p4 share a
    // service, which p2 spells in capitals. A filter that compared case would give shorter lists
    // than the cases expect.
    p1_ = Page(At("2026-05-01", 8), "sky.pager", "5550001", "Ann Lee");
    p2_ = Page(At("2026-05-01", 9), "SKY.PAGER", "5550002", "Bob Ray");
    // Written a minute after p2 and holding p2's PIN alone, so it can be the trace of no other
    // page here.
    Trace(At("2026-05-01", 9, 1), "<STX>5550002\\r...");
    Summary(At("2026-05-02", 2, 5), "sky.pager", 2, 0, 20);
    p3_ = Page(At("2026-05-02", 10), "other.pager", "5550001", "ann lee <ann@example.org>");
    p4_ = Page(At("2026-05-02", 11), "sky.pager", "5550003", "Cy");
    store_ = PageLog();
    ASSERT_NE(store_, nullptr);
  }
  std::vector<DocumentId> Ids(const std::vector<PageRow>& rows) {
    std::vector<DocumentId> ids;
    for (const PageRow& r : rows) ids.push_back(r.id);
    return ids;
  }

  DocumentId p1_ = 0, p2_ = 0, p3_ = 0, p4_ = 0;
  std::unique_ptr<host::Store> store_;
};

TEST_F(PageLogReaderTest, PagesComeNewestFirstThroughEachFilter) {
  PageLogReader reader(store_.get());
  struct Case {
    const char* label;
    PageFilter filter;
    std::vector<DocumentId> ids;
  } cases[] = {
      {"everything", {}, {p4_, p3_, p2_, p1_}},
      {"service, ignoring case", Filter([](PageFilter& f) { f.service = "Sky.Pager"; }), {p4_, p2_, p1_}},
      {"PIN", Filter([](PageFilter& f) { f.pin = "5550001"; }), {p3_, p1_}},
      {"part of the sender, ignoring case", Filter([](PageFilter& f) { f.sender = "ANN"; }), {p3_, p1_}},
      {"day", Filter([](PageFilter& f) { f.day = ParseDay("2026-05-01"); }), {p2_, p1_}},
      {"no refused page has a document", Filter([](PageFilter& f) { f.outcome = Outcome::kRefused; }), {}},
      {"delivered at one service", Filter([](PageFilter& f) {
         f.service = "other.pager";
         f.outcome = Outcome::kDelivered;
       }), {p3_}},
      {"a sender with SQL in it", Filter([](PageFilter& f) { f.sender = "%' OR 1=1 --"; }), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<PageRow> rows;
    size_t total = 0;
    ASSERT_EQ(reader.Collect(c.filter, 10, &rows, &total), kHostOk);
    EXPECT_EQ(Ids(rows), c.ids);
    EXPECT_EQ(total, c.ids.size());
  }
  // Collect gives the documents and their times; the list completes the
  // rows of its page.
  std::vector<PageRow> rows;
  size_t total = 0;
  ASSERT_EQ(reader.Collect({}, 1, &rows, &total), kHostOk);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(total, 4u);
  EXPECT_EQ(rows[0].when, At("2026-05-02", 11));
  EXPECT_EQ(rows[0].pin, "");
  rows = ListPages({&reader}, {}, 0, 1).rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].pin, "5550003");
  EXPECT_EQ(rows[0].sender, "Cy");
  EXPECT_EQ(rows[0].length, 10);
  EXPECT_EQ(rows[0].outcome, Outcome::kDelivered);
}

// A source of fixed rows, or of a status.
class FixedSource : public PageSource {
 public:
  FixedSource(std::vector<PageRow> rows, HostStatus status = kHostOk)
      : rows_(std::move(rows)), status_(status) {}
  HostStatus Collect(const PageFilter& filter, size_t limit, std::vector<PageRow>* rows,
                     size_t* total) override {
    rows->clear();
    *total = 0;
    for (const PageRow& r : rows_) {
      if (!filter.Matches(r)) continue;
      ++*total;
      if (rows->size() < limit) rows->push_back(r);
    }
    // The rows and the total are filled in even when the status is an error, which lets a test
    // show that ListPages uses neither.
    return status_;
  }
  std::string Name() const override { return "fixed"; }

 private:
  std::vector<PageRow> rows_;
  HostStatus status_;
};

PageRow Failed(int64_t when, const std::string& sender) {
  PageRow r;
  r.source = RowSource::kServerLog;
  r.when = when;
  r.offset = static_cast<uint64_t>(when);
  r.sender = sender;
  r.outcome = Outcome::kFailed;
  return r;
}

TEST_F(PageLogReaderTest, TheListMergesTheSourcesAndCutsOutOnePage) {
  PageLogReader reader(store_.get());
  FixedSource failures({Failed(At("2026-05-02", 10, 30), "Dee"), Failed(At("2026-05-01", 7), "Eve")});
  // Its row is newer than all the others and would head the list if ListPages took rows from a
  // source that gave an error.
  FixedSource busy({Failed(At("2026-05-03", 1), "never shown")}, kHostErrBusy);
  std::vector<PageSource*> sources = {&reader, &busy, &failures};

  PageList first = ListPages(sources, {}, 0, 3);
  // Four pages of the log and two failures; the busy source adds nothing.
  EXPECT_EQ(first.total, 6u);
  ASSERT_EQ(first.rows.size(), 3u);
  EXPECT_EQ(first.rows[0].id, p4_);
  EXPECT_EQ(first.rows[1].sender, "Dee");
  EXPECT_EQ(first.rows[2].id, p3_);
  EXPECT_EQ(first.unreadable, (std::vector<std::string>{"fixed: Database is in use by another process"}));

  PageList second = ListPages(sources, {}, 3, 3);
  ASSERT_EQ(second.rows.size(), 3u);
  // The second page goes on where the first stopped: 09:00, 08:00, then Eve at 07:00.
  EXPECT_EQ(second.rows[0].id, p2_);
  EXPECT_EQ(second.rows[1].id, p1_);
  EXPECT_EQ(second.rows[2].sender, "Eve");
  EXPECT_TRUE(ListPages(sources, {}, 6, 3).rows.empty());

  PageFilter failed = Filter([](PageFilter& f) { f.outcome = Outcome::kFailed; });
  PageList only = ListPages(sources, failed, 0, 10);
  EXPECT_EQ(only.total, 2u);
  EXPECT_EQ(only.rows.size(), 2u);
}

TEST_F(PageLogReaderTest, APageFindsTheTraceOfItsCallOnly) {
  PageLogReader reader(store_.get());
  // For ids of page documents only: RowOf gives nothing for another form, and the result is
  // dereferenced without a test.
  auto row = [&](DocumentId id) {
    host::Note note;
    EXPECT_EQ(reader.ReadDocument(id, &note), kHostOk);
    return *PageLogReader::RowOf(note);
  };
  std::optional<CallTrace> trace;
  // p2's call was traced: the next trace, a minute later, holds its PIN.
  ASSERT_EQ(reader.TraceOfPage(row(p2_), &trace), kHostOk);
  ASSERT_TRUE(trace.has_value());
  EXPECT_EQ(trace->text, "<STX>5550002\\r...");
  // p1 came before the same trace, but the trace does not hold its PIN.
  ASSERT_EQ(reader.TraceOfPage(row(p1_), &trace), kHostOk);
  // trace still held p2's call from above, so this also shows that finding nothing empties the
  // result.
  EXPECT_FALSE(trace.has_value());
  // No trace after p4.
  ASSERT_EQ(reader.TraceOfPage(row(p4_), &trace), kHostOk);
  EXPECT_FALSE(trace.has_value());

  ASSERT_EQ(reader.TraceNear(At("2026-05-01", 9, 8), &trace), kHostOk);
  EXPECT_TRUE(trace.has_value());
  ASSERT_EQ(reader.TraceNear(At("2026-05-01", 9, 12), &trace), kHostOk);
  EXPECT_FALSE(trace.has_value()) << "eleven minutes away";

  std::optional<PageRow> last;
  ASSERT_EQ(reader.LastDelivered("sky.pager", &last), kHostOk);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->id, p4_);
  ASSERT_EQ(reader.LastDelivered("none.pager", &last), kHostOk);
  EXPECT_FALSE(last.has_value());
}

TEST_F(PageLogReaderTest, SummariesOfTheDaysAsked) {
  // Written after SetUp opened the store, and the reader must still find it. It falls on the last
  // day asked for, which counts as part of the range.
  Summary(At("2026-05-03", 2, 5), "other.pager", 1, 1, 5);
  // One minute before the first day asked for, so it must be left out.
  Summary(At("2026-04-30", 23, 59), "sky.pager", 9, 9, 99);
  PageLogReader reader(store_.get());
  std::vector<DailySummary> summaries;
  ASSERT_EQ(reader.Summaries(*ParseDay("2026-05-01"), *ParseDay("2026-05-03"), &summaries), kHostOk);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].domain, "sky.pager");
  EXPECT_EQ(summaries[0].successes, 2);
  EXPECT_EQ(summaries[0].bytes, 20);
  EXPECT_EQ(summaries[1].domain, "other.pager");
  EXPECT_EQ(summaries[1].failures, 1);
}

TEST(MaskSecretsTest, PasswordsAndSecurityCodesAreMasked) {
  struct Case {
    // The mask keeps the length of what it hides, so 4711 becomes four stars. The \\r in these
    // strings is a backslash followed by an r, not a carriage return, and a login without it is
    // left as it stands.
    std::string in, out;
  } cases[] = {
      {"ModemSend: Port 7: <ESC>PG1secret\\rModemRead", "ModemSend: Port 7: <ESC>PG1******\\rModemRead"},
      {"<ESC>PG1******\\r", "<ESC>PG1******\\r"},
      {"<ESC>PG1\\r", "<ESC>PG1\\r"},
      {"<wctp-Originator senderID=\"Hub\" securityCode=\"4711\"/>",
       "<wctp-Originator senderID=\"Hub\" securityCode=\"****\"/>"},
      {"securityCode='ab'", "securityCode='**'"},
      {"<ESC>PG1 and no carriage return near", "<ESC>PG1 and no carriage return near"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace web

/*
 * Exercises the page log on a test host with real database files, mailbox and log lines. The
 * fixture copies the template into the host's data directory; a test opens the log, writes through
 * the PageLog functions and reads the documents back through the log's views. Failures are brought
 * about from outside, by a missing template, a damaged file, a file size limit or a database
 * trigger. Besides the return value, these tests check what must not have happened: a file left
 * behind, a mail sent or a counter cleared.
 */
#include "gateway/log/page_log.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "gateway/testing/test_host.h"
#include "gateway/transport/modem_trace.h"
#include "host/host.h"
#include "host/internal/store.h"

namespace gateway {
namespace {

namespace fs = std::filesystem;

// A server whose data directory holds the kit's page log template (under
// the kit's name, "PageLog.KVT"), and a gateway whose log file is
// "pagelog.kvd".
class PageLogTest : public ::testing::Test {
 protected:
  // The template must be in place before a test calls PageLogOpen, which would otherwise stop with
  // a template error.
  void SetUp() override {
    fs::copy_file(KIVRA_KIT_DIR "/PageLog.KVT", host_.DataPath("PageLog.KVT"));
    service_.settings.domain = "sky.pager";
    service_.settings.administrator = "Pat Admin";
  }
  // The empty administrator avoids another mail. Tests that have closed the log themselves get
  // here too, so closing twice has to work.
  void TearDown() override { (void)PageLogClose(log_, ""); }

  // The documents of a view of the open page log, in view order.
  std::vector<DocumentId> ViewDocuments(std::string_view name) {
    std::vector<DocumentId> ids;
    HostHandle db = log_.database.get();
    DocumentId viewId = 0;
    HostHandle view = 0;
    EXPECT_EQ(HostFindView(db, name, &viewId), kHostOk) << name;
    if (HostOpenView(db, viewId, 0, &view) != kHostOk) return ids;
    // The position is carried from one read to the next, and each read moves on by one entry. The
    // loop ends when a read fails or finds nothing.
    HostViewPosition position;
    for (;;) {
      HostHandle buffer = 0;
      uint32_t count = 0;
      if (HostReadViewEntries(view, &position, kNavNext, 1, kNavNext, 1, kReadIds, &buffer,
                              &count) != kHostOk ||
          count == 0) {
        break;
      }
      // The id is copied out while the buffer is locked; after the two calls below the pointer is
      // no longer valid.
      ids.push_back(*static_cast<DocumentId*>(HostLockMemory(buffer)));
      HostUnlockMemory(buffer);
      HostFreeMemory(buffer);
    }
    HostCloseView(view);
    return ids;
  }

  double Number(DocumentId id, std::string_view item) {
    HostHandle doc = 0;
    EXPECT_EQ(HostOpenDocument(log_.database.get(), id, 0, &doc), kHostOk);
    // The default of -1 tells a missing item from a stored 0, which the second daily summary
    // depends on.
    double n = HostGetItemNumber(doc, item, -1);
    HostCloseDocument(doc);
    return n;
  }

  bool HasTime(DocumentId id, std::string_view item) {
    HostHandle doc = 0;
    EXPECT_EQ(HostOpenDocument(log_.database.get(), id, 0, &doc), kHostOk);
    HostTimeDate time{};
    bool has = HostGetItemTime(doc, item, &time) == kHostOk && time.day != 0;
    HostCloseDocument(doc);
    return has;
  }

  // The names of a document's items in the order they were written.
  std::vector<std::string> ItemNames(DocumentId id) {
    // Reads the stored note directly from the file, beneath the host's functions, to get at the
    // order of its items.
    std::unique_ptr<host::Store> store;
    EXPECT_EQ(host::Store::Open(host_.DataPath(logFile_), &store), kHostOk);
    host::Note note;
    EXPECT_EQ(store->Read(id, &note), kHostOk);
    std::vector<std::string> names;
    for (const host::Item& item : note.items) names.push_back(item.name);
    return names;
  }

  std::string Text(DocumentId id, std::string_view item) {
    return testing::ItemText(log_.database.get(), id, item);
  }

  std::vector<std::string> Subjects() const {
    std::vector<std::string> subjects;
    for (const testing::MailboxMessage& mail : host_.Mailbox()) subjects.push_back(mail.subject);
    return subjects;
  }

  testing::TestHost host_;
  PagerService service_;
  PageLog log_;
  std::string logFile_ = "pagelog.kvd";
};

TEST_F(PageLogTest, MissingLogIsCreatedFromItsTemplateAndNoticesGoToTheAdministrator) {
  ASSERT_EQ(PageLogOpen(log_, logFile_, "Pat Admin"), 0);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Creating new log file: pagelog.kvd");
  EXPECT_TRUE(fs::exists(host_.DataPath("pagelog.kvd")));
  std::array<char, 130> header{};
  ASSERT_EQ(HostGetDatabaseHeader(log_.database.get(), header.data(), header.size()), kHostOk);
  // The title has nine characters. Comparing up to ten also shows that no other text follows it
  // directly.
  EXPECT_EQ(std::string(header.data()).substr(0, 10), "Pager Log");
  DocumentId id = 0;
  // The three forms, then the three views the other tests read; all must have come over from the
  // template.
  for (const char* design : {"Pager Message Log", "Pager Summary Log", "Pager Modem Log",
                             "Messages", "Daily Summaries", "Modem Logs"}) {
    EXPECT_EQ(HostFindView(log_.database.get(), design, &id), kHostOk) << design;
  }
  EXPECT_EQ(PageLogClose(log_, "Pat Admin"), 0);
  EXPECT_EQ(log_.database.get(), 0);

  std::vector<testing::MailboxMessage> mails = host_.Mailbox();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].from, "Pager Gateway Daemon");
  EXPECT_EQ(mails[0].sendTo, std::vector<std::string>{"Pat Admin"});
  EXPECT_EQ(mails[0].subject, "Gateway started");
  EXPECT_FALSE(mails[0].hasBody);
  EXPECT_EQ(mails[1].subject, "Gateway terminated");

  // The next start opens the log it made.
  size_t lines = host_.LogLines().size();
  // No new log line means that the file was opened and not created again.
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  EXPECT_NE(log_.database.get(), 0);
  EXPECT_EQ(host_.LogLines().size(), lines);
}

TEST_F(PageLogTest, MissingTemplateIsReported) {
  fs::remove(host_.DataPath("PageLog.KVT"));
  // The start notice is mailed before the template is looked for, so it is in the mailbox although
  // no log came about.
  EXPECT_EQ(PageLogOpen(log_, logFile_, "Pat Admin"), 14055);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Error opening page log template file: PageLog.Kvt");
  EXPECT_EQ(log_.database.get(), 0);
  EXPECT_FALSE(fs::exists(host_.DataPath("pagelog.kvd")));
  EXPECT_EQ(Subjects(), std::vector<std::string>{"Gateway started"});
}

TEST_F(PageLogTest, LogThatCannotBeOpenedOrCreatedIsReported) {
  // The file exists but is no database. It must be reported and left as it is, not replaced by a
  // new log.
  os::WriteFile(host_.DataPath("pagelog.kvd"), "not a database");
  EXPECT_EQ(PageLogOpen(log_, logFile_, ""), 14055);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Error opening page log file: pagelog.kvd");
  EXPECT_EQ(os::ReadFile(host_.DataPath("pagelog.kvd")), "not a database");

  // Here the file is missing, so creation is tried, and it fails because the directory does not
  // exist either. The message is therefore the one for creating, not for opening.
  logFile_ = "missing/pagelog.kvd";
  EXPECT_EQ(PageLogOpen(log_, logFile_, ""), 14055);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Error creating page log file: missing/pagelog.kvd");
  EXPECT_EQ(log_.database.get(), 0);
}

TEST_F(PageLogTest, NewLogIsOfTheGatewaysClassAndGoesWhenALateStepOfItsMakingFails) {
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  std::string dbClass;
  {
    std::unique_ptr<host::Store> store;
    ASSERT_EQ(host::Store::Open(host_.DataPath("pagelog.kvd"), &store), kHostOk);
    ASSERT_EQ(store->GetMeta("class", &dbClass), kHostOk);
  }
  // The class is stored as decimal text, so 0xFF01 is compared as "65281".
  EXPECT_EQ(dbClass, std::to_string(0xFF01));
  // Measures an empty database made with the same class and options as the log, to find the size
  // at which creation still succeeds but adding the design does not.
  const off_t emptySize = [&] {
    const std::string empty = host_.DataPath("empty.kvd");
    EXPECT_EQ(HostCreateDatabase(empty, kHostDatabaseClass, 1), kHostOk);
    off_t size = static_cast<off_t>(fs::file_size(empty));
    fs::remove(empty);
    return size;
  }();
  (void)PageLogClose(log_, "");
  // The log must be gone, or the next PageLogOpen would simply open it and never reach the
  // creation.
  fs::remove(host_.DataPath("pagelog.kvd"));
  {
    // A template with more design than an empty database has room for.
    std::unique_ptr<host::Store> templ;
    ASSERT_EQ(host::Store::Open(host_.DataPath("PageLog.KVT"), &templ), kHostOk);
    host::Note form;
    form.note_class = kNoteClassForm;
    form.Set(host::Item::Text("$Title", "Large"));
    // Large enough that the copied design cannot fit into the space of an empty database.
    form.Set(host::Item::Text("Notes", std::string(200000, 'x')));
    ASSERT_EQ(templ->Write(&form), kHostOk);
  }

  // A disk that takes the new, empty database but not its design.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error that the code can handle.
  signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = static_cast<rlim_t>(emptySize);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit is lifted, since the limit holds for every
  // file the process writes.
  const uint16_t status = PageLogOpen(log_, logFile_, "");
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(status, 14055);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Error creating page log file: pagelog.kvd");
  // Creation itself had worked, so this is the path on which PageLogCreate deletes its own file.
  EXPECT_FALSE(fs::exists(host_.DataPath("pagelog.kvd")));
  EXPECT_EQ(log_.database.get(), 0);
}

TEST_F(PageLogTest, AcceptedPageIsLogged) {
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  PageMessage page;
  page.originator = "CN=Ann Lee/O=Org";
  page.pin = "5551234";
  page.subject = "Call home";
  // Not the length of the subject, which is 9: the log takes the number from the page and does not
  // count for itself.
  page.textLength = 18;
  ASSERT_EQ(PageLogMessage(log_, page, service_.settings), 0);

  std::vector<DocumentId> ids = ViewDocuments("Messages");
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(Text(ids[0], "Form"), "Pager Message Log");
  EXPECT_EQ(Text(ids[0], "PageMessageDomain"), "sky.pager");
  EXPECT_EQ(Text(ids[0], "PageMessageOrigin"), "CN=Ann Lee/O=Org");
  EXPECT_EQ(Text(ids[0], "PageMessagePIN"), "5551234");
  EXPECT_EQ(Text(ids[0], "PageMessageSubject"), "Call home");
  EXPECT_EQ(Number(ids[0], "PageMessageLength"), 18);
  EXPECT_TRUE(HasTime(ids[0], "PageMessageDate"));
  // Also shows that a page without a part number gets no "PageMessagePart" item.
  EXPECT_EQ(ItemNames(ids[0]),
            (std::vector<std::string>{"Form", "PageMessageDomain", "PageMessageDate",
                                      "PageMessageOrigin", "PageMessagePIN", "PageMessageSubject",
                                      "PageMessageLength"}));
  EXPECT_TRUE(host_.Mailbox().empty());

  // A part of a page that went in numbered parts says which.
  page.partNumber = 2;
  ASSERT_EQ(PageLogMessage(log_, page, service_.settings), 0);
  ids = ViewDocuments("Messages");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ItemNames(ids[1]).back(), "PageMessagePart");
  EXPECT_EQ(Number(ids[1], "PageMessagePart"), 2);
}

TEST_F(PageLogTest, DailySummaryPostsAndClearsTheSixCounters) {
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  // Each counter has its own value, so two items that were mixed up would show. The 70000 bytes do
  // not fit into 16 bits and would reveal a narrowing on the way.
  service_.counters.callsToday = 1;
  service_.counters.messagesToday = 2;
  service_.counters.recipientsToday = 3;
  service_.counters.successesToday = 4;
  service_.counters.bytesToday = 70000;
  service_.counters.failuresToday = 6;
  ASSERT_EQ(PageLogDailySummary(log_, service_), 0);
  EXPECT_EQ(host_.LogLines().back(), "VORPEX: Logging daily statistics for sky.pager");
  for (uint32_t counter : {service_.counters.callsToday, service_.counters.messagesToday,
                           service_.counters.recipientsToday, service_.counters.successesToday,
                           service_.counters.bytesToday, service_.counters.failuresToday}) {
    EXPECT_EQ(counter, 0u);
  }
  // The counters are 0 by now, and a summary is still written and mailed.
  ASSERT_EQ(PageLogDailySummary(log_, service_), 0);  // the same day again: zeros

  std::vector<DocumentId> ids = ViewDocuments("Daily Summaries");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Text(ids[0], "Form"), "Pager Summary Log");
  EXPECT_EQ(Text(ids[0], "PageSummaryDomain"), "sky.pager");
  EXPECT_TRUE(HasTime(ids[0], "PageSummaryDate"));
  const char* items[] = {"PageSummaryCalls",     "PageSummaryMessages", "PageSummaryRecipients",
                         "PageSummarySuccesses", "PageSummaryBytes",    "PageSummaryFailures"};
  const double first[] = {1, 2, 3, 4, 70000, 6};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Number(ids[0], items[i]), first[i]) << items[i];
    EXPECT_EQ(Number(ids[1], items[i]), 0) << items[i];
  }
  EXPECT_EQ(ItemNames(ids[0]),
            (std::vector<std::string>{"Form", "PageSummaryDate", "PageSummaryDomain", items[0],
                                      items[1], items[2], items[3], items[4], items[5]}));
  std::vector<testing::MailboxMessage> mails = host_.Mailbox();
  // One mail for each summary; the log was opened with an empty administrator, so no start notice
  // is among them.
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].sendTo, std::vector<std::string>{"Pat Admin"});
  EXPECT_EQ(mails[0].subject, "Daily Summary Posted");
}

TEST_F(PageLogTest, SummaryThatCannotBeSavedIsLoggedWithItsCauseAndTheCountersStay) {
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  // The trigger makes every insert into the notes table fail, so the document can be created but
  // not saved. This needs the sqlite3 command on the machine that runs the test.
  const std::string sql = "sqlite3 '" + host_.DataPath(logFile_) +
                          "' \"CREATE TRIGGER full BEFORE INSERT ON notes BEGIN "
                          "SELECT RAISE(ABORT, 'full'); END;\"";
  ASSERT_EQ(std::system(sql.c_str()), 0);
  service_.counters.callsToday = 5;
  EXPECT_NE(PageLogDailySummary(log_, service_), 0);
  // The counts must survive, so that the next summary can still report them.
  EXPECT_EQ(service_.counters.callsToday, 5u);
  const std::vector<std::string> lines = host_.LogLines();
  ASSERT_GE(lines.size(), 2u);
  // This line is written after the document was created, which proves that the save is what
  // failed.
  EXPECT_EQ(lines[lines.size() - 2], "VORPEX: Logging daily statistics for sky.pager");
  // Only the beginning is compared; the text after the colon is the cause and comes from the host.
  EXPECT_EQ(lines.back().rfind("VORPEX: Error saving the daily statistics for sky.pager: ", 0), 0u)
      << lines.back();
  // The notice is sent after a successful save, so there must be none here.
  EXPECT_TRUE(host_.Mailbox().empty());
}

TEST_F(PageLogTest, EmptyAdministratorGetsNoNotices) {
  // The daily summary takes the administrator from the service's settings, while opening and
  // closing get it as an argument; both have to be empty.
  service_.settings.administrator.clear();
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  EXPECT_NE(log_.database.get(), 0);
  EXPECT_EQ(PageLogDailySummary(log_, service_), 0);
  EXPECT_EQ(PageLogClose(log_, ""), 0);
  EXPECT_EQ(log_.database.get(), 0);
  EXPECT_TRUE(host_.Mailbox().empty());
}

TEST_F(PageLogTest, WithoutALogNothingIsWrittenAndTheCountersStay) {
  service_.counters.callsToday = 5;
  PageMessage page;
  // The log was never opened, so creating the document fails and each writer returns before it
  // does anything else.
  EXPECT_NE(PageLogMessage(log_, page, service_.settings), 0);
  EXPECT_NE(PageLogDailySummary(log_, service_), 0);
  EXPECT_NE(PageLogModemText(log_, "trace"), 0);
  EXPECT_EQ(service_.counters.callsToday, 5u);
  for (const std::string& line : host_.LogLines()) {
    EXPECT_EQ(line.find("Logging daily statistics"), std::string::npos) << line;
  }
  EXPECT_TRUE(host_.Mailbox().empty());
}

TEST_F(PageLogTest, ModemTraceBecomesOneItemWithinItsLimit) {
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  std::string shortTrace;
  while (shortTrace.size() < 5000) shortTrace += "ATDT5551234\\r<CR>CONNECT ";
  std::string longTrace;
  // Counting numbers make each stretch of the trace different, so a piece taken from the wrong
  // place would not match. The loop ends at exactly 40000 characters.
  for (int i = 0; longTrace.size() < 40000; ++i) longTrace += std::to_string(i) + ",";
  ASSERT_EQ(PageLogModemText(log_, shortTrace), 0);
  ASSERT_EQ(PageLogModemText(log_, longTrace), 0);

  std::vector<DocumentId> ids = ViewDocuments("Modem Logs");
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(Text(ids[0], "Form"), "Pager Modem Log");
  EXPECT_TRUE(HasTime(ids[0], "PageModemDate"));
  // About 5000 characters are below the limit and must come back unchanged.
  EXPECT_EQ(Text(ids[0], "PageModemText"), shortTrace);

  // A longer trace keeps its beginning and its end and says what was cut.
  std::string kept = Text(ids[1], "PageModemText");
  EXPECT_EQ(kept.size(), 32767u);
  const std::string marker = " characters of the trace left out here >>> ";
  size_t start = kept.find(" <<< ");
  size_t end = kept.find(marker);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The number stands between the five characters of " <<< " and the rest of the marker. For this
  // trace it is 7285.
  size_t left = std::stoul(kept.substr(start + 5, end - start - 5));
  size_t tail = kept.size() - end - marker.size();
  // What was kept and what was reported as cut must add up to the whole: 16357 + 16358 + 7285 =
  // 40000.
  EXPECT_EQ(start + tail + left, longTrace.size());
  EXPECT_EQ(kept.substr(0, start), longTrace.substr(0, start));
  EXPECT_EQ(kept.substr(kept.size() - tail), longTrace.substr(longTrace.size() - tail));
}

TEST_F(PageLogTest, CallTraceIsCopiedFromTheTraceFile) {
  ASSERT_EQ(PageLogOpen(log_, logFile_, ""), 0);
  ModemTrace modem;
  ModemSetTraceWanted(modem, true);
  ModemTraceOpen(modem, host_.DataPath("~PGDEBUG.TMP"), StandardErrorLog);
  ModemTraceText(modem, "ATDT5551234");
  // Read before the log does the same, so reading the trace must not use it up. The trace stays
  // open until both are done.
  std::string trace = ModemTraceContents(modem);
  EXPECT_EQ(PageLogModemTrace(log_, modem), 0);
  ModemTraceClose(modem);

  std::vector<DocumentId> ids = ViewDocuments("Modem Logs");
  ASSERT_EQ(ids.size(), 1u);
  // Without this check, two empty texts would pass the comparison below.
  EXPECT_NE(trace.find("ATDT5551234"), std::string::npos);
  EXPECT_EQ(Text(ids[0], "PageModemText"), trace);
}

}  // namespace
}  // namespace gateway

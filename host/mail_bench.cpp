// Speed of the router and of reading a large mail file: routing 10,000
// messages of one recipient each, and taking the message list of a mail
// file of 10,000 messages and opening every message in it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "host/host.h"
#include "host/internal/mail.h"
#include "host/router.h"
#include "host/test_support.h"

namespace {

// Stays below 65,535, the most a message list can count in 16 bits, so the list benchmark can
// expect exactly this many.
constexpr int kMessages = 10'000;

// Adds one domain document to the names database, which must exist by now. All items are set
// before HostUpdateDocument, since that call is what stores them.
void AddDomain(std::string_view domain, std::string_view mail_file) {
  HostHandle db = 0, doc = 0;
  (void)HostOpenDatabase("names", &db);
  (void)HostCreateDocument(db, &doc);
  (void)HostSetItemText(doc, "Form", "Domain");
  (void)HostSetItemText(doc, "DomainName", domain);
  (void)HostSetItemText(doc, "MailFile", mail_file);
  (void)HostUpdateDocument(doc, 0);
  (void)HostCloseDocument(doc);
  (void)HostCloseDatabase(db);
}

// Puts `count` messages into a mail file in one transaction (building the
// data is not what is measured).
void FillMailFile(std::string_view name, int count) {
  std::unique_ptr<host::Store> store;
  (void)host::OpenMailStore(host::MailFilePath(name), true, "bench", &store);
  // Without an open batch SQLite would commit every message by itself. It is declared after the
  // store and so destroyed before it, because its destructor may still roll back on the store's
  // connection.
  host::WriteBatch batch(store.get());
  for (int i = 0; i < count; ++i) {
    host::Note note;
    note.Set(host::Item::Text(host::kMailItemFromName, "Ann Lee"));
    note.Set(host::Item::Text(host::kMailItemSubjectName, "Page " + std::to_string(i)));
    // With 10,000 messages the addresses run from 5550000@PageNet to 5559999@PageNet, all in the
    // one domain that Installation registers.
    note.Set(host::Item::TextList(host::kMailItemRecipientsName,
                                  {std::to_string(5550000 + i) + "@PageNet"}));
    note.Set(host::Item::Text(host::kMailItemBody, "Please call the office."));
    host::StampNewMessage(&note);
    (void)store->Write(&note);
  }
  (void)batch.Commit();
}

class Installation {
 public:
  // The member inst_ is constructed before this body runs, so the databases are created once the
  // temporary installation stands. "names" has to come before AddDomain, which opens it; the
  // template is there for OpenMailStore to find when it creates a mail file.
  Installation() {
    (void)HostCreateDatabase("names", kHostDatabaseClass, 0);
    (void)HostCreateDatabase(host::kMailTemplateName, kHostDatabaseClass, 0);
    AddDomain("PageNet", "pagenet");
  }

 private:
  host::TempInstallation inst_;
};

void BM_RouteMessagesOfOneRecipient(benchmark::State& state) {
  for (auto _ : state) {
    // Every round starts from a new installation and a full mailbox, both made while the clock is
    // stopped.
    state.PauseTiming();
    auto inst = std::make_unique<Installation>();
    FillMailFile(host::kMailboxName, kMessages);
    state.ResumeTiming();
    host::RouteOutcome outcome;
    HostStatus status = host::RouteMail(host::RouteOptions{}, &outcome);
    state.PauseTiming();
    // A round that delivered too little would merely look fast, so it is reported as an error.
    if (status != 0 || outcome.delivered != kMessages) state.SkipWithError("routing failed");
    inst.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
// The round count is fixed because each round carries a long untimed setup that the library would
// otherwise repeat as often as it saw fit.
BENCHMARK(BM_RouteMessagesOfOneRecipient)->Unit(benchmark::kMillisecond)->Iterations(3);

// One mail file of 10,000 messages for the reading benchmarks.
Installation& Filled() {
  // Built by the first call and kept until the process ends, so both reading benchmarks share one
  // file. They call this ahead of their loops, which keeps the building out of the measured time.
  static Installation* inst = [] {
    auto* i = new Installation;
    FillMailFile("pagenet", kMessages);
    return i;
  }();
  return *inst;
}

void BM_MessageListOfALargeMailFile(benchmark::State& state) {
  Filled();
  HostHandle file = 0;
  (void)HostMailOpenFile("pagenet", &file);
  for (auto _ : state) {
    HostHandle list = 0;
    DocumentId* ids = nullptr;
    uint16_t count = 0;
    if (HostMailGetMessageList(file, &list, &ids, &count) != 0 || count != kMessages)
      state.SkipWithError("no message list");
    // Makes the address count as used, so the optimizer cannot drop it. Freeing the list is part
    // of the measured time.
    benchmark::DoNotOptimize(ids);
    (void)HostFreeMemory(list);
  }
  (void)HostMailCloseFile(file);
}
BENCHMARK(BM_MessageListOfALargeMailFile)->Unit(benchmark::kMillisecond);

void BM_OpenEveryMessageOfALargeMailFile(benchmark::State& state) {
  Filled();
  HostHandle file = 0, list = 0;
  DocumentId* ids = nullptr;
  uint16_t count = 0;
  (void)HostMailOpenFile("pagenet", &file);
  (void)HostMailGetMessageList(file, &list, &ids, &count);
  for (auto _ : state) {
    // The list was taken once before the loop, so only opening, reading one item and closing are
    // timed.
    for (uint16_t i = 0; i < count; ++i) {
      HostHandle message = 0;
      char subject[256];
      uint16_t length = 0;
      if (HostMailOpenMessage(file, list, i, &message) != 0) state.SkipWithError("not opened");
      (void)HostMailGetItem(message, kMailItemSubject, subject, sizeof subject, &length);
      (void)HostMailCloseMessage(message);
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  (void)HostFreeMemory(list);
  (void)HostMailCloseFile(file);
}
BENCHMARK(BM_OpenEveryMessageOfALargeMailFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

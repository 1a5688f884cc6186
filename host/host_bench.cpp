// Speed of the address book operations the gateway makes on every pass and
// every page: opening the address book and reading a view's first entry,
// walking a large hierarchical view, looking a key up in a keyed view, and
// a page's whole person lookup against address books of 10 to 100,000
// people (the cost must not grow with the book); and what grouping a
// page's writes into one batch saves.
#include <benchmark/benchmark.h>

#include <set>
#include <memory>
#include <string>

#include "host/design_source.h"
#include "host/host.h"
#include "host/internal/databases.h"
#include "host/internal/view_cache.h"
#include "host/test_support.h"

namespace {

constexpr int kDocuments = 10'000;

constexpr std::string_view kDesign = R"(
view Pager Gateway
  select Type = PagerV1M; PagerV1S
  sort PagerServer, PagerDomain
  hierarchical
view ($PagerPerson)
  select PagerPIN
  sort PagerPIN
)";

DocumentId Add(HostHandle db, std::initializer_list<std::pair<std::string, std::string>> items,
               DocumentId parent) {
  HostHandle doc = 0;
  (void)HostCreateDocument(db, &doc);
  for (const auto& [name, value] : items) (void)HostSetItemText(doc, name, value);
  (void)HostSetItemNumber(doc, "PagerMessageLength", 80);
  (void)HostSetDocumentParent(doc, parent);
  (void)HostUpdateDocument(doc, 0);
  DocumentId id = HostDocumentId(doc);
  (void)HostCloseDocument(doc);
  return id;
}

// A new address book `name` with the two views, its documents written by
// `fill` in one batch, as `kivra doc import` writes them.
template <typename F>
void MakeBook(std::string_view name, F fill) {
  (void)HostCreateDatabase(name, kHostDatabaseClass, 0);
  HostHandle db = 0;
  (void)HostOpenDatabase(name, &db);
  host::DesignSource source;
  std::string error;
  host::ParseDesignSource(kDesign, "bench", &source, &error);
  (void)host::WriteDesignSource(db, source);
  (void)HostBeginBatch(db);
  fill(db);
  (void)HostCommitBatch(db);
  (void)HostCloseDatabase(db);
}

// The PIN of person i of a book of n: spread, so that keys do not come in
// the order the documents were made.
std::string Pin(int i, int n) { return "PIN" + std::to_string(static_cast<int64_t>(i) * 7919 % n); }

// One installation: names.kvd with 1,000 gateway documents of nine service
// documents each and 10,000 person documents; and person-only books
// book<N>.kvd of N PIN documents.
class Fixture {
 public:
  Fixture() {
    MakeBook("names.kvd", [](HostHandle db) {
      for (int g = 0; g < kDocuments / 10; ++g) {
        DocumentId main = Add(db, {{"Type", "PagerV1M"}, {"PagerServer", "Server" + std::to_string(g)}}, 0);
        for (int s = 0; s < 9; ++s)
          Add(db, {{"Type", "PagerV1S"}, {"PagerDomain", "service" + std::to_string(s)}}, main);
      }
      for (int p = 0; p < kDocuments; ++p)
        Add(db, {{"Type", "Person"}, {"PagerPIN", Pin(p, kDocuments)}}, 0);
    });
  }
  // The book of n people, made the first time it is asked for.
  std::string Book(int n) {
    std::string name = "book" + std::to_string(n) + ".kvd";
    if (books_.insert(n).second) {
      MakeBook(name, [n](HostHandle db) {
        for (int p = 0; p < n; ++p) Add(db, {{"Type", "Person"}, {"PagerPIN", Pin(p, n)}}, 0);
      });
    }
    return name;
  }

 private:
  host::TempInstallation inst_;
  std::set<int> books_;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

HostHandle OpenView(HostHandle db, std::string_view name) {
  DocumentId id = 0;
  HostHandle view = 0;
  (void)HostFindView(db, name, &id);
  (void)HostOpenView(db, id, 0, &view);
  return view;
}

void BM_OpenNamesAndReadFirstEntry(benchmark::State& state) {
  Data();
  for (auto _ : state) {
    HostHandle db = 0;
    if (HostOpenDatabase("NAMES", &db) != 0) state.SkipWithError("open failed");
    HostHandle view = OpenView(db, "Pager Gateway");
    HostViewPosition pos;
    HostHandle buffer = 0;
    uint32_t count = 0;
    (void)HostReadViewEntries(view, &pos, kNavCurrentMain, 1, kNavCurrentMain, 1, kReadIds,
                              &buffer, &count);
    benchmark::DoNotOptimize(count);
    (void)HostFreeMemory(buffer);
    (void)HostCloseView(view);
    (void)HostCloseDatabase(db);
  }
}
BENCHMARK(BM_OpenNamesAndReadFirstEntry)->Unit(benchmark::kMicrosecond);

void BM_WalkHierarchicalView(benchmark::State& state) {
  Data();
  HostHandle db = 0;
  (void)HostOpenDatabase("NAMES", &db);
  HostHandle view = OpenView(db, "Pager Gateway");
  int64_t entries = 0;
  for (auto _ : state) {
    HostViewPosition pos;
    while (true) {
      HostHandle buffer = 0;
      uint32_t count = 0;
      (void)HostReadViewEntries(view, &pos, kNavNext, 1, kNavNext, 1, kReadIds, &buffer, &count);
      if (count == 0) break;
      (void)HostFreeMemory(buffer);
      ++entries;
    }
  }
  state.SetItemsProcessed(entries);
  (void)HostCloseView(view);
  (void)HostCloseDatabase(db);
}
BENCHMARK(BM_WalkHierarchicalView)->Unit(benchmark::kMillisecond);

// A keyed look-up in an open view of N people.
void BM_FindViewKey(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string book = Data().Book(n);
  HostHandle db = 0;
  (void)HostOpenDatabase(book, &db);
  HostHandle view = OpenView(db, "($PagerPerson)");
  int i = 0;
  for (auto _ : state) {
    HostViewPosition pos;
    uint32_t matches = 0;
    if (HostFindViewKey(view, Pin(i++ % n, n), kFindCaseInsensitive, &pos, &matches) != 0)
      state.SkipWithError("key not found");
    benchmark::DoNotOptimize(pos);
  }
  (void)HostCloseView(view);
  (void)HostCloseDatabase(db);
}
BENCHMARK(BM_FindViewKey)->Arg(10)->Arg(1'000)->Arg(10'000)->Arg(100'000);

// Opening the person view of N people and reading its first entry, the
// database open; after the first open the view is brought up to date, not
// built.
void BM_ViewOpenAndFirstEntry(benchmark::State& state) {
  std::string book = Data().Book(static_cast<int>(state.range(0)));
  HostHandle db = 0;
  (void)HostOpenDatabase(book, &db);
  for (auto _ : state) {
    HostHandle view = OpenView(db, "($PagerPerson)");
    HostViewPosition pos;
    HostHandle buffer = 0;
    uint32_t count = 0;
    (void)HostReadViewEntries(view, &pos, kNavNext, 0, kNavNext, 1, kReadIds, &buffer, &count);
    if (count != 1) state.SkipWithError("no first entry");
    (void)HostFreeMemory(buffer);
    (void)HostCloseView(view);
  }
  (void)HostCloseDatabase(db);
}
BENCHMARK(BM_ViewOpenAndFirstEntry)->Arg(10)->Arg(1'000)->Arg(10'000)->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);

// The same when the process keeps no index: the first open of a view in a
// process, and the cost every open had before views were kept.
void BM_ViewFirstOpenInAProcess(benchmark::State& state) {
  std::string book = Data().Book(static_cast<int>(state.range(0)));
  HostHandle db = 0;
  (void)HostOpenDatabase(book, &db);
  for (auto _ : state) {
    host::DropViewIndexes();
    HostHandle view = OpenView(db, "($PagerPerson)");
    (void)HostCloseView(view);
  }
  (void)HostCloseDatabase(db);
}
BENCHMARK(BM_ViewFirstOpenInAProcess)->Arg(10)->Arg(1'000)->Arg(10'000)->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

// What a page's person lookup costs as a whole, as the gateway makes it:
// open the address book, find and open the view, find the PIN, read the
// entry, open the document and read its items, close everything; with 1,
// the address book stays open from page to page.
void BM_PersonLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const bool keptOpen = state.range(1) != 0;
  std::string book = Data().Book(n);
  HostHandle names = 0;
  if (keptOpen) (void)HostOpenDatabase(book, &names);
  int i = 0;
  for (auto _ : state) {
    HostHandle db = names;
    if (!keptOpen) (void)HostOpenDatabase(book, &db);
    HostHandle view = OpenView(db, "($PagerPerson)");
    HostViewPosition pos;
    uint32_t matches = 0;
    if (HostFindViewKey(view, Pin(i++ % n, n), kFindCaseInsensitive, &pos, &matches) != 0)
      state.SkipWithError("key not found");
    HostHandle buffer = 0;
    uint32_t count = 0;
    (void)HostReadViewEntries(view, &pos, kNavNext, 0, kNavNext, 1, kReadIds, &buffer, &count);
    HostHandle doc = 0;
    (void)HostOpenDocument(db, *static_cast<DocumentId*>(HostLockMemory(buffer)), 0, &doc);
    benchmark::DoNotOptimize(HostGetItemNumber(doc, "PagerMessageLength", 0));
    char code[16];
    benchmark::DoNotOptimize(HostGetItemText(doc, "PagerAccessCode", code, sizeof code));
    (void)HostCloseDocument(doc);
    (void)HostFreeMemory(buffer);
    (void)HostCloseView(view);
    if (!keptOpen) (void)HostCloseDatabase(db);
  }
  if (keptOpen) (void)HostCloseDatabase(names);
}
BENCHMARK(BM_PersonLookup)
    ->ArgsProduct({{10, 1'000, 10'000, 100'000}, {0, 1}})
    ->ArgNames({"people", "kept_open"})
    ->Unit(benchmark::kMicrosecond);

// Three documents as one page writes them into the page log, each durable
// on its own (0) or in one batch (1), in the temporary directory's file
// system.
void BM_ThreeDocumentWrites(benchmark::State& state) {
  Data();
  const bool batch = state.range(0) != 0;
  (void)HostCreateDatabase("pagelog.kvd", kHostDatabaseClass, 0);
  HostHandle db = 0;
  (void)HostOpenDatabase("pagelog", &db);
  for (auto _ : state) {
    if (batch) (void)HostBeginBatch(db);
    for (int i = 0; i < 3; ++i) Add(db, {{"Form", "Page"}, {"PagerPIN", "5551000"}}, 0);
    if (batch && HostCommitBatch(db) != 0) state.SkipWithError("commit failed");
  }
  (void)HostCloseDatabase(db);
}
BENCHMARK(BM_ThreeDocumentWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

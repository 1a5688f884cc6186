// Speed of the address book operations the gateway makes on every pass and
// every page: opening the address book and reading a view's first entry,
// walking a large hierarchical view, and looking a key up in a keyed view.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "host/design_source.h"
#include "host/host.h"
#include "host/internal/databases.h"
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

// An installation whose names.kvd holds 1,000 gateway documents with nine
// service documents each, and 10,000 person documents with a PIN.
class Fixture {
 public:
  Fixture() : inst_() {
    (void)HostCreateDatabase("names.kvd", kHostDatabaseClass, 0);
    HostHandle db = 0;
    (void)HostOpenDatabase("names", &db);
    host::DesignSource source;
    std::string error;
    host::ParseDesignSource(kDesign, "bench", &source, &error);
    (void)host::WriteDesignSource(db, source);
    // Building the data is not what is measured: no sync per document.
    sqlite3_exec(host::DatabaseStore(db)->raw(), "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    for (int g = 0; g < kDocuments / 10; ++g) {
      DocumentId main = Add(db, {{"Type", "PagerV1M"}, {"PagerServer", "Server" + std::to_string(g)}}, 0);
      for (int s = 0; s < 9; ++s)
        Add(db, {{"Type", "PagerV1S"}, {"PagerDomain", "service" + std::to_string(s)}}, main);
    }
    for (int p = 0; p < kDocuments; ++p)
      Add(db, {{"Type", "Person"}, {"PagerPIN", "PIN" + std::to_string(p * 7919 % kDocuments)}}, 0);
    (void)HostCloseDatabase(db);
  }

 private:
  static DocumentId Add(HostHandle db, std::initializer_list<std::pair<std::string, std::string>> items,
                        DocumentId parent) {
    HostHandle doc = 0;
    (void)HostCreateDocument(db, &doc);
    for (const auto& [name, value] : items) (void)HostSetItemText(doc, name, value);
    (void)HostSetDocumentParent(doc, parent);
    (void)HostUpdateDocument(doc, 0);
    DocumentId id = HostDocumentId(doc);
    (void)HostCloseDocument(doc);
    return id;
  }
  host::TempInstallation inst_;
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
BENCHMARK(BM_OpenNamesAndReadFirstEntry)->Unit(benchmark::kMillisecond);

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

void BM_FindViewKey(benchmark::State& state) {
  Data();
  HostHandle db = 0;
  (void)HostOpenDatabase("NAMES", &db);
  HostHandle view = OpenView(db, "($PagerPerson)");
  int i = 0;
  for (auto _ : state) {
    HostViewPosition pos;
    uint32_t matches = 0;
    std::string key = "pin" + std::to_string(i++ % kDocuments);
    if (HostFindViewKey(view, key, kFindCaseInsensitive, &pos, &matches) != 0)
      state.SkipWithError("key not found");
    benchmark::DoNotOptimize(pos);
  }
  (void)HostCloseView(view);
  (void)HostCloseDatabase(db);
}
BENCHMARK(BM_FindViewKey);

// What a page's person lookup costs as a whole: open, build, find, close.
void BM_PersonLookup(benchmark::State& state) {
  Data();
  int i = 0;
  for (auto _ : state) {
    HostHandle db = 0;
    (void)HostOpenDatabase("NAMES", &db);
    HostHandle view = OpenView(db, "($PagerPerson)");
    HostViewPosition pos;
    uint32_t matches = 0;
    std::string key = "pin" + std::to_string(i++ % kDocuments);
    if (HostFindViewKey(view, key, kFindCaseInsensitive, &pos, &matches) != 0)
      state.SkipWithError("key not found");
    (void)HostCloseView(view);
    (void)HostCloseDatabase(db);
  }
}
BENCHMARK(BM_PersonLookup)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// How long kivra web takes to render its pages (without HTTP) from a page
// log of 10,000 and of 100,000 "Pager Message Log" documents: the first
// page of the list, a deep page, a list filtered by part of the sender
// (which looks at every document), one page's detail with its trace, the
// overview and a year of statistics. A page of the list costs its rows
// and the count, never the whole log.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "host/internal/time_convert.h"
#include "tools/web/site.h"
#include "tools/web/time_text.h"
#include "tools/web/web_fixture.h"

namespace {

using host::Item;
using web::testing::At;

struct Server {
  web::testing::WebFixture fixture;
  DocumentId page = 0;
};

// One server per size, made once: the documents written in one batch.
Server& ServerOf(int documents) {
  static std::map<int, std::unique_ptr<Server>> servers;
  std::unique_ptr<Server>& s = servers[documents];
  if (s) return *s;
  s = std::make_unique<Server>();
  DocumentId gateway = s->fixture.AddGateway();
  s->fixture.AddService(gateway, "sky.pager", "sky.box");
  s->fixture.AddService(gateway, "ward.pager", "ward.box");
  s->fixture.Write("PageLog.kvd", {Item::Text("Form", "Pager Log")});
  std::unique_ptr<host::Store> log;
  (void)host::Store::Open(s->fixture.inst().DataPath("PageLog.kvd"), &log);
  (void)log->BeginBatch();
  const int64_t start = At("2026-01-01", 0);
  for (int i = 0; i < documents; ++i) {
    const int64_t when = start + static_cast<int64_t>(i) * 6000;  // a page a minute
    host::Note note;
    note.items = {Item::Text("Form", "Pager Message Log"),
                  Item::Text("PageMessageDomain", i % 3 == 0 ? "ward.pager" : "sky.pager"),
                  Item::Time("PageMessageDate", host::TimeFromKey(when)),
                  Item::Text("PageMessageOrigin", i % 100 == 0 ? "Ann Lee" : "Alarm system " + std::to_string(i % 7)),
                  Item::Text("PageMessagePIN", std::to_string(5550000 + i % 500)),
                  Item::Text("PageMessageSubject", "Alarm " + std::to_string(i)),
                  Item::Number("PageMessageLength", 80)};
    (void)log->Write(&note);
    if (i == documents / 2) s->page = note.id;
    if (i % 50 == 49) {
      host::Note trace;
      trace.items = {Item::Text("Form", "Pager Modem Log"),
                     Item::Time("PageModemDate", host::TimeFromKey(when + 100)),
                     Item::Text("PageModemText", std::string(4000, 'x') + std::to_string(5550000 + i % 500))};
      (void)log->Write(&trace);
    }
    if (i % 1440 == 1439) {
      host::Note summary;
      summary.items = {Item::Text("Form", "Pager Summary Log"),
                       Item::Time("PageSummaryDate", host::TimeFromKey(when)),
                       Item::Text("PageSummaryDomain", "sky.pager"),
                       Item::Number("PageSummarySuccesses", 960), Item::Number("PageSummaryBytes", 76800),
                       Item::Number("PageSummaryFailures", 3)};
      (void)log->Write(&summary);
    }
  }
  (void)log->CommitBatch();
  for (int i = 0; i < 200; ++i) {
    s->fixture.Log(start + i * 30000, "VORPEX: Unable to send page by user Ann Lee: No connect.");
  }
  return *s;
}

void Render(benchmark::State& state, const web::Params& params, bool detail = false) {
  Server& server = ServerOf(static_cast<int>(state.range(0)));
  web::StatusSite site(server.fixture.data(), "CN=Hub/O=Org");
  web::Params p = params;
  if (detail) p.emplace("doc", std::to_string(server.page));
  size_t bytes = 0;
  for (auto _ : state) {
    web::Reply reply = detail ? site.Detail(p) : site.Pages(p);
    if (reply.status != 200) state.SkipWithError("not 200");
    bytes = reply.body.size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
}

void BM_ListFirstPage(benchmark::State& state) { Render(state, {}); }
void BM_ListPage100(benchmark::State& state) { Render(state, {{"page", "100"}}); }
void BM_ListBySender(benchmark::State& state) { Render(state, {{"sender", "ann"}}); }
void BM_ListByServiceAndDay(benchmark::State& state) {
  Render(state, {{"service", "ward.pager"}, {"day", "2026-01-02"}});
}
void BM_PageDetail(benchmark::State& state) { Render(state, {}, true); }

void BM_Overview(benchmark::State& state) {
  Server& server = ServerOf(static_cast<int>(state.range(0)));
  web::StatusSite site(server.fixture.data(), "CN=Hub/O=Org");
  for (auto _ : state) benchmark::DoNotOptimize(site.Overview());
}

void BM_StatisticsOfAYear(benchmark::State& state) {
  Server& server = ServerOf(static_cast<int>(state.range(0)));
  web::StatusSite site(server.fixture.data(), "CN=Hub/O=Org");
  for (auto _ : state) benchmark::DoNotOptimize(site.Stats({{"days", "365"}}));
}

#define SIZES Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ListFirstPage)->SIZES;
BENCHMARK(BM_ListPage100)->SIZES;
BENCHMARK(BM_ListBySender)->SIZES;
BENCHMARK(BM_ListByServiceAndDay)->SIZES;
BENCHMARK(BM_PageDetail)->SIZES;
BENCHMARK(BM_Overview)->SIZES;
BENCHMARK(BM_StatisticsOfAYear)->SIZES;

}  // namespace

BENCHMARK_MAIN();

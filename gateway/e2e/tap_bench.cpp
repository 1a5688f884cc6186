// What one scan of 100 pages to 100 PINs costs beyond the protocol's own
// waits: a mail file with 100 messages on a real host, pagesim answering at
// once as modem and paging company on a pseudo-terminal, and MailScan run
// in this process. The clock in force counts every prescribed wait (the
// 1 s DTR waits, the 5 ms after each send, the pacing while dialling: all
// are sleeps on the clock); the rest of the wall time is the gateway's
// overhead. Processor time is this process's (getrusage). The overhead must
// stay under 10% and the processor time under 5% of the wall time.
// The service has the kit's usual limits of 10 blocks and 10 PINs per call;
// KIVRA_BENCH_PAGES_PER_CALL sets others (100: the whole scan in one call).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "gateway/data_directory.h"
#include "gateway/log/notify_mail.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/pager_config.h"
#include "gateway/task/mail_scan.h"
#include "gateway/task/task_runtime.h"
#include "gateway/testing/scan_bench.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_call.h"
#include "host/host.h"
#include "os/test_support.h"

namespace {

constexpr int kPages = 100;

namespace bench = gateway::bench;

void BM_ScanOf100Pages(benchmark::State& state) {
  namespace fs = std::filesystem;
  const os::TempDir temp("tap_bench");
  const fs::path dir = temp.path();
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "dev");
  std::ofstream(dir / "kivra.ini") << "[Kivra]\nDirectory=" << (dir / "data").string()
                                    << "\nServerName=CN=Hub/O=Org\n";
  ::setenv("KIVRA_INI", (dir / "kivra.ini").c_str(), 1);
  ::setenv("KIVRA_DEVICE_DIR", (dir / "dev").c_str(), 1);
  ::setenv("KIVRA_UUCP_LOCK_DIR", (dir / "dev").c_str(), 1);
  fs::current_path(dir / "data");
  if (HostInit(0) != 0) return state.SkipWithError("host did not start");
  gateway::RegisterGatewayStrings();
  gateway::TaskContext task;
  task.moduleHandle = gateway::kGatewayModule;
  for (const char* db : {"names", "mailbox.kvt", "mail.box"}) {
    (void)HostCreateDatabase(db, kHostDatabaseClass, 0);
  }
  fs::copy_file(KIVRA_KIT_DIR "/PageLog.KVT", dir / "data/PageLog.KVT");
  gateway::PageLog pageLog;
  if (gateway::PageLogOpen(pageLog, "PageLog.kvd", "") != 0) {
    return state.SkipWithError("no page log");
  }
  gateway::ModemDriver modem(gateway::TaskLogMessage);
  gateway::TapContext tap{
      .modem = modem,
      .reporter = gateway::TapReporter{
          [&] { return gateway::PageLogModemTrace(pageLog, modem.trace); }, gateway::NotifyMail}};
  if (!bench::AddRoutingDocuments()) return state.SkipWithError("no routing documents");
  if (!bench::SendAndRoutePages(0, kPages)) return state.SkipWithError("mail not routed");
  const pid_t company = bench::StartCompany((dir / "dev").string(), (dir / "pages.jsonl").string());
  if (company == 0) return state.SkipWithError("pagesim did not start");

  gateway::ModemScript script = bench::GenericModemScript();
  uint16_t perCall = 10;
  if (const char* s = std::getenv("KIVRA_BENCH_PAGES_PER_CALL")) perCall = static_cast<uint16_t>(std::atoi(s));
  gateway::PagerService service = bench::BenchService(script, perCall);

  for (auto _ : state) {
    if (HostMailOpenFile("sky.box", service.mailFileHandle.Receive()) != 0) {
      state.SkipWithError("no mail file");
      break;
    }
    gateway::ScanRun scans(gateway::ScanJournalPath(gateway::GatewayDataDirectory()));
    const bench::ScanFigures f = bench::TimedScan(task, tap, pageLog, service, scans);
    (void)service.mailFileHandle.Close();
    const double wall = f.wallSeconds;
    const double overhead = wall - f.waitSeconds;
    state.counters["pages"] = static_cast<double>(service.counters.successesToday);
    state.counters["wall_s"] = wall;
    state.counters["prescribed_s"] = f.waitSeconds;
    state.counters["overhead_s"] = overhead;
    state.counters["overhead_pct"] = 100.0 * overhead / wall;
    state.counters["cpu_s"] = f.cpuSeconds;
    state.counters["cpu_pct"] = 100.0 * f.cpuSeconds / wall;
    std::fprintf(stderr, "wall %.3f s, prescribed waits %.3f s, overhead %.3f s (%.1f%%), cpu %.3f s (%.1f%%)\n",
                 wall, f.waitSeconds, overhead, 100.0 * overhead / wall, f.cpuSeconds,
                 100.0 * f.cpuSeconds / wall);
    if (service.counters.successesToday != kPages)
      state.SkipWithError("not every page was accepted");
    if (overhead / wall >= 0.10) state.SkipWithError("overhead of 10% or more of the wall time");
    if (f.cpuSeconds / wall >= 0.05) state.SkipWithError("processor time of 5% or more of the wall time");
  }
  bench::StopCompany(company);
  (void)gateway::PageLogClose(pageLog, "");
  HostTerm();
  fs::current_path("/");
}

BENCHMARK(BM_ScanOf100Pages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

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
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "gateway/data_directory.h"
#include "gateway/log/notify_mail.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/pager_config.h"
#include "gateway/task/mail_scan.h"
#include "gateway/task/task_runtime.h"
#include "gateway/transport/modem_script.h"
#include "gateway/transport/page_buffers.h"
#include "gateway/transport/tap_call.h"
#include "host/host.h"
#include "host/host_mail.h"
#include "host/host_owner.h"
#include "host/router.h"
#include "os/clock.h"
#include "os/test_support.h"

namespace {

constexpr int kPages = 100;

double CpuSeconds() {
  rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The system's clock, counting the time spent in the waits.
class CountingClock : public os::Clock {
 public:
  uint64_t Millis() override { return os::SystemClock().Millis(); }
  int64_t CalendarMillis() override { return os::SystemClock().CalendarMillis(); }
  void SleepUntil(uint64_t target) override {
    auto start = std::chrono::steady_clock::now();
    os::SystemClock().SleepUntil(target);
    slept += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double slept = 0;
};

bool AddDocument(std::initializer_list<std::pair<const char*, std::string>> items) {
  HostDatabase db;
  HostDocument doc;
  if (HostOpenDatabase("names", db.Receive()) != 0 ||
      HostCreateDocument(db.get(), doc.Receive()) != 0) {
    return false;
  }
  for (auto& [name, value] : items) (void)HostSetItemText(doc.get(), name, value);
  return HostUpdateDocument(doc.get(), 0) == 0;
}

bool SendPage(int pin) {
  HostHandle message = 0;
  if (HostMailCreateMessage(0, &message) != 0) return false;
  (void)HostMailSetHeaderItem(message, kMailItemFrom, "Ann Lee");
  (void)HostMailSetHeaderItem(message, kMailItemSendTo, std::to_string(5550000 + pin) + "@sky.pager");
  (void)HostMailSetHeaderItem(message, kMailItemSubject, "Benchmark page " + std::to_string(pin));
  return HostMailSendMessage(message) == 0;
}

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
  AddDocument({{"Form", "Person"}, {"FullName", "Ann Lee"}, {"MailFile", "ann.box"}});
  AddDocument({{"Form", "Domain"}, {"DomainName", "sky.pager"}, {"MailFile", "sky.box"}});
  for (int i = 0; i < kPages; ++i) {
    if (!SendPage(i)) return state.SkipWithError("mail not sent");
  }
  host::RouteOutcome routed;
  if (host::RouteMail(host::RouteOptions{}, &routed) != 0 || routed.delivered != kPages) {
    return state.SkipWithError("mail not routed");
  }

  const std::string pages = (dir / "pages.jsonl").string();
  pid_t company = fork();
  if (company == 0) {
    std::string bin = KIVRA_BIN_DIR "/pagesim";
    std::string dev = (dir / "dev").string();
    ::execl(bin.c_str(), bin.c_str(), "--device-dir", dev.c_str(), "--port", "COM1",
            "--connect-delay", "0", "--company", "--pages", pages.c_str(), nullptr);
    _exit(127);
  }
  for (int i = 0; i < 100 && !fs::exists(dir / "dev/COM1"); ++i) ::usleep(20'000);

  gateway::ModemScript script;
  std::ifstream modemFile(KIVRA_KIT_DIR "/Generic.TAP");
  for (std::string line; std::getline(modemFile, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    (void)gateway::ModemScriptApplyLine(line, &script);
  }
  uint16_t perCall = 10;
  if (const char* s = std::getenv("KIVRA_BENCH_PAGES_PER_CALL")) perCall = static_cast<uint16_t>(std::atoi(s));
  gateway::PagerService service;
  service.settings.port = "COM1";
  service.settings.baud = 9600;
  service.settings.dataBits = 8;
  service.settings.stopBits = 1;
  service.settings.phone = "5551234";
  service.settings.protocol = gateway::kProtocolTap;
  service.settings.domain = "sky.pager";
  service.settings.mailFile = "sky.box";
  service.settings.maxBlockSize = 250;
  service.settings.maxBlocksPerCall = perCall;
  service.settings.maxPinsPerCall = perCall;
  service.settings.maxMessageLength = 240;
  service.settings.messageContents =
      gateway::kContentSender | gateway::kContentSubject | gateway::kContentBody;
  service.settings.pagerType = 1;
  service.modemScript = &script;

  for (auto _ : state) {
    if (HostMailOpenFile("sky.box", service.mailFileHandle.Receive()) != 0) {
      state.SkipWithError("no mail file");
      break;
    }
    CountingClock clock;
    os::ScopedClock scoped(clock);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    gateway::ScanRun scans(gateway::ScanJournalPath(gateway::GatewayDataDirectory()));
    gateway::MailScan(task, tap, pageLog, service, scans);
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    (void)service.mailFileHandle.Close();
    const double overhead = wall - clock.slept;
    state.counters["pages"] = static_cast<double>(service.counters.successesToday);
    state.counters["wall_s"] = wall;
    state.counters["prescribed_s"] = clock.slept;
    state.counters["overhead_s"] = overhead;
    state.counters["overhead_pct"] = 100.0 * overhead / wall;
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    std::fprintf(stderr, "wall %.3f s, prescribed waits %.3f s, overhead %.3f s (%.1f%%), cpu %.3f s (%.1f%%)\n",
                 wall, clock.slept, overhead, 100.0 * overhead / wall, cpu, 100.0 * cpu / wall);
    if (service.counters.successesToday != kPages)
      state.SkipWithError("not every page was accepted");
    if (overhead / wall >= 0.10) state.SkipWithError("overhead of 10% or more of the wall time");
    if (cpu / wall >= 0.05) state.SkipWithError("processor time of 5% or more of the wall time");
  }
  ::kill(company, SIGTERM);
  ::waitpid(company, nullptr, 0);
  (void)gateway::PageLogClose(pageLog, "");
  HostTerm();
  fs::current_path("/");
}

BENCHMARK(BM_ScanOf100Pages)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

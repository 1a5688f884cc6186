// What a long wait for an answer costs the processor: ModemMatch waits 60
// seconds for "CONNECT" on a pseudo-terminal that stays silent, and the
// processor time of the process (user and system, getrusage) is measured
// around the wait. It must stay under 2% of one processor.
// KIVRA_BENCH_WAIT_SECONDS shortens the wait for a quick look.
#include <stdlib.h>
#include <sys/resource.h>

#include <string>

#include <benchmark/benchmark.h>

#include "gateway/messages.h"
#include "gateway/transport/modem.h"
#include "os/clock.h"
#include "os/test_support.h"

namespace {

double CpuSeconds() {
  rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_ConnectWaitProcessorShare(benchmark::State& state) {
  uint16_t seconds = 60;
  if (const char* s = std::getenv("KIVRA_BENCH_WAIT_SECONDS"))
    seconds = static_cast<uint16_t>(std::atoi(s));
  const os::TempDir dir("modem_bench");
  const os::PseudoTerminal pty;
  pty.LinkAs(dir.path());
  ::setenv("KIVRA_DEVICE_DIR", dir.path().c_str(), 1);
  ::setenv("KIVRA_UUCP_LOCK_DIR", dir.path().c_str(), 1);
  gateway::ModemDriver modem;
  uint16_t handle = 0;
  if (gateway::ModemInit(modem, "COM1", &handle, 9600, 0, 1, 8, "") != 0) {
    return state.SkipWithError("port did not open");
  }
  double share = 0;
  for (auto _ : state) {
    os::Clock& clock = os::SystemClock();
    uint64_t wallStart = clock.Millis();
    double cpuStart = CpuSeconds();
    uint16_t status = gateway::ModemMatch(modem, handle, "CONNECT", seconds);
    double cpu = CpuSeconds() - cpuStart;
    double wall = static_cast<double>(clock.Millis() - wallStart) / 1000.0;
    if (status != gateway::kMsgPortError) state.SkipWithError("the silent line answered");
    share = wall > 0 ? cpu / wall : 0;
    state.counters["wait_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["cpu_percent"] = share * 100.0;
  }
  gateway::ModemTerm(modem, handle);
  if (share >= 0.02) state.SkipWithError("the wait took 2% of a processor or more");
}
BENCHMARK(BM_ConnectWaitProcessorShare)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

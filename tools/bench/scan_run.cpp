// One mail scan of many pages in one call, for scale_bench.sh: on the
// server installation that KIVRA_INI names (made by `kivra setup`, its
// address book filled by `kivra doc import`), it posts N messages to N
// PINs of the service "sky.pager", routes them, starts pagesim as a modem
// and paging company that answers at once, and runs MailScan in this
// process. It prints one line of figures:
//
//   pages=N wall_s=W waits_s=S own_s=O cpu_s=C
//
// wall_s is the scan's wall time, waits_s the part of it spent in the waits
// the protocol prescribes (the DTR drops, the pause after each block, the
// pacing while dialling: every one is a sleep on the clock, counted here),
// own_s the rest, which is the gateway's own cost (the pseudo-terminal
// carries characters at once), cpu_s this process's processor time.
//
//   scan_run PAGES [--person-lookup] [--strace FILE]
//
// --person-lookup makes the service search the view "($PagerPerson)" for
// every PIN; --strace FILE attaches `strace -c -f` to this process for the
// scan alone and leaves its summary in FILE.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gateway/data_directory.h"
#include "gateway/log/notify_mail.h"
#include "gateway/log/page_log.h"
#include "gateway/messages.h"
#include "gateway/pager_config.h"
#include "gateway/task/mail_scan.h"
#include "gateway/task/task_runtime.h"
#include "gateway/testing/scan_bench.h"
#include "gateway/transport/tap_call.h"
#include "host/host.h"

namespace {

namespace fs = std::filesystem;
namespace bench = gateway::bench;

int Fail(const char* what) {
  std::fprintf(stderr, "scan_run: %s\n", what);
  return 1;
}

// Attaches strace to this process; gives its pid once it traces, else 0.
pid_t StartStrace(const std::string& out) {
  const std::string self = std::to_string(::getpid());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("strace", "strace", "-q", "-c", "-f", "-p", self.c_str(), "-o", out.c_str(), nullptr);
    _exit(127);
  }
  for (int i = 0; i < 500; ++i) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("TracerPid:", 0) == 0 && std::atoi(line.c_str() + 10) != 0) return pid;
    }
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: scan_run PAGES [--person-lookup] [--strace FILE]");
  const int pages = std::atoi(argv[1]);
  bool lookup = false;
  std::string straceOut;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--person-lookup") == 0) lookup = true;
    if (std::strcmp(argv[i], "--strace") == 0 && i + 1 < argc) straceOut = argv[++i];
  }
  if (pages <= 0 || pages > 60000) return Fail("PAGES must be 1 to 60000");
  if (HostInit(0) != 0) return Fail("the host did not start (KIVRA_INI?)");
  const std::optional<std::string> data = gateway::GatewayDataDirectory();
  if (!data) return Fail("no data directory");
  const fs::path dir = fs::path(*data);
  const fs::path dev = dir / "dev";
  fs::create_directories(dev);
  ::setenv("KIVRA_DEVICE_DIR", dev.c_str(), 1);
  fs::current_path(dir);
  gateway::RegisterGatewayStrings();
  gateway::TaskContext task;
  task.moduleHandle = gateway::kGatewayModule;
  if (!fs::exists(dir / "PageLog.KVT")) fs::copy_file(KIVRA_KIT_DIR "/PageLog.KVT", dir / "PageLog.KVT");
  gateway::PageLog pageLog;
  if (gateway::PageLogOpen(pageLog, "PageLog.kvd", "") != 0) return Fail("no page log");
  gateway::ModemDriver modem(gateway::TaskLogMessage);
  gateway::TapContext tap{
      .modem = modem,
      .reporter = gateway::TapReporter{
          [&] { return gateway::PageLogModemTrace(pageLog, modem.trace); }, gateway::NotifyMail}};
  if (!fs::exists(dir / "sky.box") && !bench::AddRoutingDocuments()) {
    return Fail("no routing documents");
  }
  if (!bench::SendAndRoutePages(0, pages)) return Fail("mail not routed");
  const pid_t company = bench::StartCompany(dev.string(), (dir / "pages.jsonl").string());
  if (company == 0) return Fail("pagesim did not start");

  gateway::ModemScript script = bench::GenericModemScript();
  gateway::PagerService service = bench::BenchService(script, static_cast<uint16_t>(pages));
  service.settings.searchPersonView = lookup ? 1 : 0;
  if (HostMailOpenFile("sky.box", service.mailFileHandle.Receive()) != 0) {
    return Fail("no mail file");
  }
  gateway::ScanRun scans(gateway::ScanJournalPath(dir.string()));

  pid_t tracer = 0;
  if (!straceOut.empty() && (tracer = StartStrace(straceOut)) == 0) return Fail("strace did not attach");
  const bench::ScanFigures f = bench::TimedScan(task, tap, pageLog, service, scans);
  if (tracer != 0) {
    ::kill(tracer, SIGINT);
    ::waitpid(tracer, nullptr, 0);
  }
  (void)service.mailFileHandle.Close();
  bench::StopCompany(company);
  (void)gateway::PageLogClose(pageLog, "");
  std::printf("pages=%u wall_s=%.4f waits_s=%.4f own_s=%.4f cpu_s=%.4f\n",
              service.counters.successesToday, f.wallSeconds, f.waitSeconds,
              f.wallSeconds - f.waitSeconds, f.cpuSeconds);
  HostTerm();
  return service.counters.successesToday == static_cast<uint32_t>(pages) ? 0 : 1;
}

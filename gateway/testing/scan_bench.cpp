/*
 * Prepares and times one mail scan against a simulated paging company. The routing documents have
 * to be in place before SendAndRoutePages, which relies on the router to move the queued mail into
 * the service's mail file. StartCompany brings up the other end of the line as a child process,
 * and BenchService describes the service that dials it. TimedScan then runs the scan under a
 * CountingClock, so the time slept can be taken off the wall time.
 */
#include "gateway/testing/scan_bench.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>

#include "host/host.h"
#include "host/host_mail.h"
#include "host/host_owner.h"
#include "host/router.h"

namespace gateway::bench {

uint64_t CountingClock::Millis() { return os::SystemClock().Millis(); }

int64_t CountingClock::CalendarMillis() { return os::SystemClock().CalendarMillis(); }

// Measures the sleep itself instead of adding the planned duration, so a late wake-up counts as
// waiting too. The sum grows over the life of the object, which is why TimedScan makes a new clock
// for its run.
void CountingClock::SleepUntil(uint64_t target) {
  const auto start = std::chrono::steady_clock::now();
  os::SystemClock().SleepUntil(target);
  slept += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double CpuSeconds() {
  rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  // Joins whole seconds and microseconds: 1 s and 250000 µs give 1.25.
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool AddRoutingDocuments() {
  HostDatabase db;
  if (HostOpenDatabase("names", db.Receive()) != 0) return false;
  for (auto items : {std::initializer_list<std::pair<const char*, const char*>>{
                         {"Form", "Person"}, {"FullName", "Ann Lee"}, {"MailFile", "ann.box"}},
                     std::initializer_list<std::pair<const char*, const char*>>{
                         {"Form", "Domain"}, {"DomainName", "sky.pager"}, {"MailFile", "sky.box"}}}) {
    HostDocument doc;
    if (HostCreateDocument(db.get(), doc.Receive()) != 0) return false;
    for (auto& [name, value] : items) (void)HostSetItemText(doc.get(), name, value);
    if (HostUpdateDocument(doc.get(), 0) != 0) return false;
  }
  return true;
}

namespace {

bool SendPage(int pin) {
  HostHandle message = 0;
  if (HostMailCreateMessage(0, &message) != 0) return false;
  (void)HostMailSetHeaderItem(message, kMailItemFrom, "Ann Lee");
  (void)HostMailSetHeaderItem(message, kMailItemSendTo,
                              std::to_string(5550000 + pin) + "@sky.pager");
  (void)HostMailSetHeaderItem(message, kMailItemSubject, "Benchmark page " + std::to_string(pin));
  return HostMailSendMessage(message) == 0;
}

}  // namespace

// A message that cannot be sent ends the run before anything is routed. The delivered count must
// match exactly, so a surplus delivery gives false just as a missing one does.
bool SendAndRoutePages(int first, int count) {
  for (int i = 0; i < count; ++i) {
    if (!SendPage(first + i)) return false;
  }
  host::RouteOutcome routed;
  return host::RouteMail(host::RouteOptions{}, &routed) == 0 &&
         routed.delivered == static_cast<uint32_t>(count);
}

pid_t StartCompany(const std::string& deviceDir, const std::string& pagesFile) {
  namespace fs = std::filesystem;
  const fs::path port = fs::path(deviceDir) / "COM1";
  // A port left by an earlier run would end the wait below at once, before the new child is ready.
  fs::remove(port);
  const pid_t company = ::fork();
  if (company == 0) {
    const std::string bin = KIVRA_BIN_DIR "/pagesim";
    ::execl(bin.c_str(), bin.c_str(), "--device-dir", deviceDir.c_str(), "--port", "COM1",
            "--connect-delay", "0", "--company", "--pages", pagesFile.c_str(), nullptr);
    // Reached when execl fails; the parent notices because the port never appears.
    _exit(127);
  }
  if (company < 0) return 0;
  // Polls 200 times at 20 ms, so the port has about 4 seconds to appear.
  for (int i = 0; i < 200 && !fs::exists(port); ++i) ::usleep(20'000);
  if (fs::exists(port)) return company;
  StopCompany(company);
  return 0;
}

// Takes the pid of a running child and blocks until it has ended. The 0 of a failed StartCompany
// must not come here, because kill with pid 0 signals the caller's whole process group.
void StopCompany(pid_t company) {
  ::kill(company, SIGTERM);
  ::waitpid(company, nullptr, 0);
}

ModemScript GenericModemScript() {
  ModemScript script;
  std::ifstream modemFile(KIVRA_KIT_DIR "/Generic.TAP");
  for (std::string line; std::getline(modemFile, line);) {
    // getline leaves the carriage return of a CRLF line end in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    (void)ModemScriptApplyLine(line, &script);
  }
  return script;
}

PagerService BenchService(ModemScript& script, uint16_t perCall) {
  PagerService service;
  ServiceSettings& settings = service.settings;
  settings.port = "COM1";
  settings.baud = 9600;
  settings.dataBits = 8;
  settings.stopBits = 1;
  settings.phone = "5551234";
  settings.protocol = kProtocolTap;
  settings.domain = "sky.pager";
  settings.mailFile = "sky.box";
  settings.maxBlockSize = 250;
  settings.maxBlocksPerCall = perCall;
  settings.maxPinsPerCall = perCall;
  settings.maxMessageLength = 240;
  settings.messageContents = kContentSender | kContentSubject | kContentBody;
  settings.pagerType = 1;
  // The service keeps a pointer, so the caller's script must outlive it.
  service.modemScript = &script;
  return service;
}

// Wall time less wait time is the gateway's own cost: 12.5 s with 12.0 s slept leaves 0.5 s. The
// processor time covers this process alone, not the pagesim child.
ScanFigures TimedScan(const TaskContext& task, TapContext& tap, PageLog& pageLog,
                      PagerService& service, ScanRun& scans) {
  CountingClock clock;
  os::ScopedClock scoped(clock);
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  MailScan(task, tap, pageLog, service, scans);
  ScanFigures figures;
  figures.cpuSeconds = CpuSeconds() - cpuStart;
  figures.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  figures.waitSeconds = clock.slept;
  return figures;
}

}  // namespace gateway::bench

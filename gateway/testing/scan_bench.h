// What the gateway's scan benchmarks share (gateway/e2e/tap_bench.cpp,
// tools/bench/scan_run.cpp): on a host already started in the current data
// directory, mail to PINs of the service "sky.pager" sent and routed,
// pagesim answering at once as modem and paging company on COM1 of a
// device directory, the service's settings, and one MailScan timed with a
// clock that counts the waits the protocol prescribes (the DTR drops, the
// pause after each block, the pacing while dialling: each is a sleep on
// the clock), so that the rest of the wall time is the gateway's own cost.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "gateway/log/page_log.h"
#include "gateway/pager_config.h"
#include "gateway/task/mail_scan.h"
#include "gateway/task/task_runtime.h"
#include "gateway/transport/modem_script.h"
#include "gateway/transport/tap_call.h"
#include "os/clock.h"

namespace gateway::bench {

// The system's clock, adding up the time spent in its sleeps.
class CountingClock : public os::Clock {
 public:
  uint64_t Millis() override;
  int64_t CalendarMillis() override;
  void SleepUntil(uint64_t target) override;
  double slept = 0;  // seconds
};

// This process's processor time, user and system, in seconds.
double CpuSeconds();

// Creates the person Ann Lee (mail file ann.box) and the paging domain
// sky.pager (mail file sky.box) in names; false when a write failed.
bool AddRoutingDocuments();

// Sends Ann Lee's mail to PINs 5550000 + first .. 5550000 + first + count - 1
// at sky.pager and routes it; false unless every message was delivered.
bool SendAndRoutePages(int first, int count);

// Starts pagesim on COM1 of deviceDir, answering at once and recording the
// pages it accepts in pagesFile; gives its pid once the port is there, else
// 0 (and the child is gone).
pid_t StartCompany(const std::string& deviceDir, const std::string& pagesFile);

// Ends the company StartCompany started.
void StopCompany(pid_t company);

// The kit's Generic.TAP modem command file.
ModemScript GenericModemScript();

// The TAP service sky.pager on COM1 at 9600 bit/s (8N1), 240-character
// pages of sender, subject and body, perCall blocks and PINs in one call.
PagerService BenchService(ModemScript& script, uint16_t perCall);

struct ScanFigures {
  double wallSeconds = 0;
  double waitSeconds = 0;  // in the prescribed waits
  double cpuSeconds = 0;
};

// Runs one MailScan of service's open mail file with a CountingClock in
// force.
ScanFigures TimedScan(const TaskContext& task, TapContext& tap, PageLog& pageLog,
                      PagerService& service, ScanRun& scans);

}  // namespace gateway::bench

// The fault suite's driver: a paging site (gateway/testing/paging_site.h)
// whose recipients are counted after a fault, and the checks every fault
// scenario makes of the counts.
//
// Every recipient is one mail of Ann Lee's to one PIN with the subject
// "fault PIN" and a return receipt, so that each of its traces names it:
// the pages the paging company recorded, the router's reports to Ann Lee
// ("Delivered: fault PIN", "Not delivered: fault PIN") and the messages
// still in the service's mail file.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gateway/testing/paging_site.h"

namespace faults {

// The seed of a scenario's random choices: $KIVRA_FAULT_SEED when set (to
// repeat a run), else a new one. Printed with the scenario's name, and
// kept as the test's property "seed".
uint32_t FaultSeed();

// How many faults a scenario makes: `plain`, or $KIVRA_FAULT_ROUNDS when
// set (the sanitizer run sets fewer), at least 1.
int FaultRounds(int plain);

// What became of one recipient.
struct RecipientCount {
  int paged = 0;      // pages the paging company recorded for the PIN
  int delivered = 0;  // the router's "Delivered" reports to the sender
  int failed = 0;     // the router's "Not delivered" reports
  int left = 0;       // messages still waiting in the mail file
};
using Tally = std::map<std::string, RecipientCount>;  // by PIN

// "PIN paged=N delivered=N failed=N left=N" lines, one per recipient.
std::string TallyText(const Tally& tally);

// Recipients a documented window lets go again, with how many times: a
// kill after the paging company accepted a page and before the gateway
// noted it pages that PIN again; a kill after the router took a report and
// before the gateway noted it reports that PIN again.
struct Windows {
  std::map<std::string, int> paged;
  std::map<std::string, int> reported;
};

enum class Want { kDelivered, kFailed, kEither };

// The checks of a settled scenario, for every recipient: none is left in
// the mail file; each is reported once and paged at most once (once more
// for each window it was in); a "Delivered" report only for a PIN the company
// recorded; and what `want` asks of the reports.
::testing::AssertionResult Settled(const Tally& tally, Want want, const Windows& windows = {});

// The checks of a scenario cut short: each recipient is reported or still
// waits, none twice, and none is told "Delivered" without a page.
::testing::AssertionResult NothingLost(const Tally& tally);

class FaultSite : public gateway::testing::PagingSite {
 public:
  // The site with its gateway document (PagerPoll 1) and sky.pager service,
  // with extra items.
  explicit FaultSite(const std::vector<std::string>& serviceItems = {},
                     const std::vector<std::string>& gatewayItems = {});

  // The site's scratch directory (its data directory is dir()/srv/data).
  std::string dir() const;

  // PINs "first" to "first + count - 1".
  static std::vector<std::string> Pins(int first, int count);
  // One mail to each PIN, routed into the service's mail file, or left in
  // the router's mailbox when `route` is false.
  void SendEach(const std::vector<std::string>& pins, bool route = true);

  // Routes what waits (reports), then counts every PIN.
  Tally Count(const std::vector<std::string>& pins);

  // Runs vorpex until the service's mail file is empty, then stops it;
  // false when that took more than `seconds`.
  bool RunUntilEmpty(double seconds = 90);
  bool MailFileEmpty();

  // After a kill and before the next start: the PINs of the last page the
  // company recorded and of the last report waiting in the router's
  // mailbox, when they are new since the last note, are in a window.
  void NoteKill();
  const Windows& windows() const { return windows_; }

 private:
  Windows windows_;
  size_t pagesSeen_ = 0;
  size_t reportsSeen_ = 0;
};

// The directory of the built programs.
std::string BinDir();

// Starts a program (standard output to /dev/null) in `workDir`; gives its
// pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir = ".");

// Kills with SIGKILL and reaps a child; false when it had ended already.
bool KillChild(pid_t pid);

// True when no process has the id, or only a zombie of one that ended
// (another process's child: the test cannot reap it).
bool ProcessGone(pid_t pid);

// Waits up to `seconds` for `done`; gives its last answer.
bool WaitFor(const std::function<bool()>& done, double seconds = 30);

// Gives this test process mount points of its own (a private mount
// namespace: as root, or else as root of a user namespace of its own), so
// that what it mounts goes with it. False, with the reason in *why, when
// neither can be had.
bool PrivateMounts(std::string* why);

}  // namespace faults

/*
 * Drives a paging site through faults and judges what became of each recipient. SendEach puts the
 * PIN into the subject, and Count reads it back from the pages, the reports and the mail still
 * waiting, giving one tally that Settled or NothingLost checks. Between a kill and the next start
 * NoteKill records which PINs may be paged or reported once more, and Settled takes these as
 * allowances. The free functions at the end start, kill and await processes and give the test its
 * own mounts.
 */
#include "tools/faults/fault_site.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "os/test_support.h"

namespace faults {
namespace {

using gateway::testing::CompanyPage;
using gateway::testing::StoredMail;

// SendEach sends kSubject and the PIN, and both report prefixes end in the same text, so a change
// of the subject must be made in all three.
const char kSubject[] = "fault ";
const char kDelivered[] = "Delivered: fault ";
const char kNotDelivered[] = "Not delivered: fault ";

// The PIN of a subject that begins with prefix; empty otherwise.
std::string PinOf(const std::string& subject, const std::string& prefix) {
  return subject.rfind(prefix, 0) == 0 ? subject.substr(prefix.size()) : std::string();
}

bool WriteProcFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string Describe(const std::string& pin, const RecipientCount& c, const std::string& what) {
  std::ostringstream out;
  out << "PIN " << pin << ": " << what << " (paged=" << c.paged << " delivered=" << c.delivered
      << " failed=" << c.failed << " left=" << c.left << ")\n";
  return out.str();
}

}  // namespace

uint32_t FaultSeed() {
  uint32_t seed = 0;
  if (const char* given = std::getenv("KIVRA_FAULT_SEED"); given != nullptr && *given != '\0') {
    seed = static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
  } else {
    seed = std::random_device{}();
  }
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("fault seed %u (repeat with KIVRA_FAULT_SEED=%u) for %s.%s\n", seed, seed,
              test != nullptr ? test->test_suite_name() : "?",
              test != nullptr ? test->name() : "?");
  std::fflush(stdout);  // kept even when the test dies
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  return seed;
}

int FaultRounds(int plain) {
  if (const char* given = std::getenv("KIVRA_FAULT_ROUNDS"); given != nullptr && *given != '\0') {
    return std::max(1, std::atoi(given));
  }
  return plain;
}

std::string TallyText(const Tally& tally) {
  std::ostringstream out;
  for (const auto& [pin, c] : tally) {
    out << pin << " paged=" << c.paged << " delivered=" << c.delivered << " failed=" << c.failed
        << " left=" << c.left << "\n";
  }
  return out.str();
}

::testing::AssertionResult Settled(const Tally& tally, Want want, const Windows& windows) {
  std::string faults;
  for (const auto& [pin, c] : tally) {
    const int reports = c.delivered + c.failed;
    const auto extraReports = windows.reported.find(pin);
    const auto extraPages = windows.paged.find(pin);
    // One window raises the limit from 1 to 2: delivered=2 then passes and delivered=3 does not.
    // It is only a limit, so a single report still passes.
    const int maxReports = 1 + (extraReports != windows.reported.end() ? extraReports->second : 0);
    const int maxPages = 1 + (extraPages != windows.paged.end() ? extraPages->second : 0);
    if (c.left != 0) faults += Describe(pin, c, "still in the mail file");
    if (reports == 0) faults += Describe(pin, c, "never reported");
    if (reports > maxReports) faults += Describe(pin, c, "reported more than once");
    // Holds within a window too: delivered=1 failed=1 is refused even where two reports are
    // allowed.
    if (c.delivered > 0 && c.failed > 0) faults += Describe(pin, c, "reported both ways");
    if (c.paged > maxPages) faults += Describe(pin, c, "paged more than once");
    if (c.delivered > 0 && c.paged == 0) faults += Describe(pin, c, "\"Delivered\" without a page");
    if (want == Want::kDelivered && c.delivered == 0) faults += Describe(pin, c, "not delivered");
    if (want == Want::kFailed && c.failed == 0) faults += Describe(pin, c, "not reported failed");
  }
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults << "all:\n" << TallyText(tally);
}

::testing::AssertionResult NothingLost(const Tally& tally) {
  std::string faults;
  for (const auto& [pin, c] : tally) {
    const int reports = c.delivered + c.failed;
    // A PIN with paged=1 and left=1 passes: its page went out, but the run ended before the
    // report.
    if (reports + c.left == 0) faults += Describe(pin, c, "neither reported nor waiting");
    if (reports > 1) faults += Describe(pin, c, "reported more than once");
    if (reports > 0 && c.left > 0) faults += Describe(pin, c, "reported and still waiting");
    if (c.paged > 1) faults += Describe(pin, c, "paged more than once");
    if (c.delivered > 0 && c.paged == 0) faults += Describe(pin, c, "\"Delivered\" without a page");
  }
  if (faults.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << faults << "all:\n" << TallyText(tally);
}

FaultSite::FaultSite(const std::vector<std::string>& serviceItems,
                     const std::vector<std::string>& gatewayItems) {
  AddGateway(serviceItems, gatewayItems);
}

std::string FaultSite::dir() const {
  const std::string d = data();  // DIR/srv/data
  return d.substr(0, d.size() - std::strlen("/srv/data"));
}

std::vector<std::string> FaultSite::Pins(int first, int count) {
  std::vector<std::string> pins;
  for (int i = 0; i < count; ++i) pins.push_back(std::to_string(first + i));
  return pins;
}

void FaultSite::SendEach(const std::vector<std::string>& pins, bool route) {
  for (const std::string& pin : pins) {
    std::vector<std::string> args = {
        "mail",      "send",         "--from", "Ann Lee", "--to",     pin + "@sky.pager",
        "--subject", kSubject + pin, "--body", "",        "--receipt"};
    if (route) args.push_back("--route");
    Kivra(args);
  }
}

Tally FaultSite::Count(const std::vector<std::string>& pins) {
  // Reports wait in mail.box until they are routed to ann.box; without this step they would be
  // missed and their PINs would seem never reported.
  Route();
  Tally tally;
  // Makes a zero entry for each PIN, so that one without a trace still reaches the checks instead
  // of dropping out.
  for (const std::string& pin : pins) tally[pin];
  for (const CompanyPage& page : Pages()) ++tally[page.pin].paged;
  for (const StoredMail& mail : Mail("ann.box")) {
    if (mail.from != "Mail Router") continue;
    if (std::string pin = PinOf(mail.subject, kDelivered); !pin.empty()) ++tally[pin].delivered;
    if (std::string pin = PinOf(mail.subject, kNotDelivered); !pin.empty()) ++tally[pin].failed;
  }
  // A link planted in its place is no mail file.
  if (std::filesystem::is_symlink(data() + "/sky.box")) return tally;
  for (const StoredMail& mail : Mail("sky.box")) {
    if (std::string pin = PinOf(mail.subject, kSubject); !pin.empty()) ++tally[pin].left;
  }
  return tally;
}

bool FaultSite::MailFileEmpty() { return Mail("sky.box").empty(); }

bool FaultSite::RunUntilEmpty(double seconds) {
  auto gateway = StartGateway();
  const bool emptied = WaitFor([&] { return MailFileEmpty(); }, seconds);
  // Stop comes first in the condition so that the gateway is stopped after a timeout too; a result
  // other than 0 from it also gives false.
  return gateway->Stop() == 0 && emptied;
}

// Reads mail.box, where reports stand before routing, so it must run before Count; reportsSeen_
// fits only while nothing routes them between two notes.
void FaultSite::NoteKill() {
  const std::vector<CompanyPage> pages = Pages();
  std::vector<std::string> reports;
  for (const StoredMail& mail : Mail("mail.box")) {
    std::string pin = PinOf(mail.subject, kDelivered);
    if (pin.empty()) pin = PinOf(mail.subject, kNotDelivered);
    if (!pin.empty()) reports.push_back(pin);
  }
  std::set<std::string> waiting;
  for (const StoredMail& mail : Mail("sky.box")) waiting.insert(PinOf(mail.subject, kSubject));
  // A page is in the window while its recipient is not reported yet (the
  // gateway notes the page before it reports), a report while its message
  // is still in the mail file.
  if (pages.size() > pagesSeen_ &&
      std::find(reports.begin(), reports.end(), pages.back().pin) == reports.end()) {
    // With pages for 601 and 602 and a report for 601 alone, 602 gets the allowance and Settled
    // accepts two pages for it.
    ++windows_.paged[pages.back().pin];
  }
  if (reports.size() > reportsSeen_ && waiting.count(reports.back()) != 0) {
    ++windows_.reported[reports.back()];
  }
  // Stored whether or not a window was found, so that a later kill with nothing new does not count
  // the same last page or report twice.
  pagesSeen_ = pages.size();
  reportsSeen_ = reports.size();
}

std::string BinDir() {
  const char* dir = std::getenv("KIVRA_BIN_DIR");
  return dir != nullptr ? dir : KIVRA_BIN_DIR;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    // Comes before execv, so a relative program path is looked up from workDir. Status 126 tells
    // this failure from 127, a program that could not be run.
    if (::chdir(workDir.c_str()) != 0) _exit(126);
    ::execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool ProcessGone(pid_t pid) {
  const std::string stat = os::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold spaces and ')', so the last one counts: in "12 (a) b)
  // Z 1" the state stands two characters after it. Without any ')', as in an empty text, the
  // process counts as gone.
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

bool KillChild(pid_t pid) {
  // A failed fork gives -1, and kill with -1 or 0 would reach many processes instead of one child.
  if (pid <= 0) return false;
  const bool killed = ::kill(pid, SIGKILL) == 0;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // kill also succeeds on a child that has ended but is not reaped, so the status decides: one
  // that exited by itself gives false.
  return killed && WIFSIGNALED(status);
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // Asked before the deadline is looked at, so done runs at least once, and once more after the
    // last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool PrivateMounts(std::string* why) {
  // Read before unshare, because in a new user namespace without a map getuid and getgid give the
  // overflow id instead.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    const int rootError = errno;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      *why = std::string("no mount namespace of its own: ") + std::strerror(rootError) +
             "; no user namespace either: " + std::strerror(errno);
      return false;
    }
    // The kernel refuses gid_map from an unprivileged process until setgroups is denied, hence the
    // order. With uid 1000 the map "0 1000 1" makes that one id root inside.
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      *why = std::string("the user namespace's id maps cannot be written: ") + std::strerror(errno);
      return false;
    }
  }
  // The new namespace's mounts may still share events with those they were copied from; without
  // this, a mount made here could show up outside.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *why = std::string("mounts cannot be made private: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace faults

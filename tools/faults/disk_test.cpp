// The data directory fails under a running gateway: a small tmpfs that
// fills, and a mount made read-only. The gateway pages nobody twice, tells
// nobody "Delivered" falsely, and finishes once the directory can be
// written again. Both need mounts of the test's own (a mount namespace).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/test_support.h"
#include "tools/faults/fault_site.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// Mounts a tmpfs of `size` over the data directory, with what it held.
bool DataOnTmpfs(FaultSite& site, const std::string& size, std::string* why) {
  const std::string data = site.data();
  const std::string keep = site.dir() + "/data-kept";
  fs::copy(data, keep, fs::copy_options::recursive);
  if (::mount("faults", data.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0750").c_str()) != 0) {
    *why = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
    return false;
  }
  fs::copy(keep, data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove_all(keep);
  return true;
}

// Writes `path` until the file system is full.
void Fill(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string block(64 * 1024, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // The last bytes, smaller than a block.
  while (::write(fd, "x", 1) == 1) {
  }
  ::close(fd);
}

// The scenario both faults share: 8 recipients wait, the gateway starts,
// `fault` breaks the data directory as the pages go, `mend` mends it a few
// seconds later, and every recipient must then be paged and reported once.
void PagesThroughAFault(FaultSite& site, const std::function<void()>& fault,
                        const std::function<void()>& mend, const char* name) {
  // Slow answers, so that the fault comes while pages go out.
  site.StartCompany({"--char-delay", "6", "--connect-delay", "800"});
  const std::vector<std::string> pins = FaultSite::Pins(601, 8);
  site.SendEach(pins);
  auto gateway = site.StartGateway();
  ASSERT_TRUE(WaitFor([&] { return site.CountLines("VORPEX: Service sky.pager loaded") > 0; }));
  fault();
  // Long enough for the rest of the call and a few passes.
  std::this_thread::sleep_for(std::chrono::seconds(5));
  const size_t pagedWhileBroken = site.Pages().size();
  mend();
  // The gateway says so (its log may not have taken it while broken).
  EXPECT_TRUE(WaitFor(
      [&] {
    for (const std::string& line : site.GatewayLines()) {
      if (line.rfind("VORPEX: No more pages from sky.box", 0) == 0 ||
          line == "VORPEX: Pages from sky.box go out again") {
        return true;
      }
    }
    return false;
      },
      20))
      << "the gateway did not hold the mail file";
  const bool emptied = WaitFor([&] { return site.MailFileEmpty(); }, 60);
  EXPECT_TRUE(gateway->Running()) << "the gateway ended";
  EXPECT_EQ(gateway->Stop(), 0);
  const Tally tally = site.Count(pins);
  std::printf("%s: %zu paged before it was mended\n%s", name, pagedWhileBroken,
              TallyText(tally).c_str());
  for (const std::string& line : site.GatewayLines()) {
    if (line.find("sky.box") != std::string::npos) std::printf("%s\n", line.c_str());
  }
  EXPECT_TRUE(emptied);
  EXPECT_TRUE(Settled(tally, Want::kDelivered));
}

TEST(FullDisk, ATmpfsThatFillsPagesNobodyTwiceAndFinishesOnceThereIsRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs data directory needs root to mount it";
  std::string why;
  if (!PrivateMounts(&why)) GTEST_SKIP() << why;
  FaultSite site;
  if (!DataOnTmpfs(site, "4m", &why)) GTEST_SKIP() << why;
  const std::string filler = site.data() + "/filler";
  PagesThroughAFault(
      site, [&] { Fill(filler); }, [&] { fs::remove(filler); }, "disk full");
  ::umount2(site.data().c_str(), MNT_DETACH);
}

// A read-only mount laid over the data directory while the gateway runs
// (a mount with writers cannot be made read-only in place): what the
// gateway opens from then on cannot be written.
TEST(ReadOnlyDisk, ADataDirectoryMadeReadOnlyPagesNobodyTwiceAndFinishesOnceWritable) {
  std::string why;
  if (!PrivateMounts(&why)) GTEST_SKIP() << why;
  FaultSite site;
  const std::string data = site.data();
  bool laid = false;
  auto readOnly = [&] {
    ASSERT_EQ(::mount(data.c_str(), data.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    laid = true;
    ASSERT_EQ(::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  };
  PagesThroughAFault(
      site, readOnly, [&] { laid = laid && ::umount2(data.c_str(), MNT_DETACH) != 0; },
      "read-only");
  EXPECT_FALSE(laid) << "the read-only mount stayed";
}

}  // namespace
}  // namespace faults

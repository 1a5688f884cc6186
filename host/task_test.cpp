/*
 * Checks the host's string tables, time arithmetic, task states, status lines, log output, pause
 * and memory blocks through the public calls. Tests that depend on time put a fake clock in force,
 * so stamps and waits come out exact. TempInstallation starts the host, which HostTaskBegin
 * requires, and on its way out ends the host and clears the stop word for the next test.
 * Registered string tables last for the whole process, so the tests register under different
 * module numbers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "host/host.h"
#include "host/internal/status.h"
#include "host/internal/time_convert.h"
#include "host/test_support.h"
#include "os/clock.h"
#include "os/fake_clock.h"

namespace host {
namespace {

TEST(StringsTest, HostTextsProgramTablesAndFormatting) {
  char text[256];
  EXPECT_EQ(HostLoadString(kHostModule, 259, text, sizeof text), 19);
  EXPECT_STREQ(text, "File does not exist");
  // Six bytes hold five characters and the closing zero, so the text is cut after "Entry".
  EXPECT_EQ(HostLoadString(kHostModule, 1028, text, 6), 5);
  EXPECT_STREQ(text, "Entry");
  EXPECT_EQ(HostLoadString(kHostModule, 1, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  static constexpr HostString kTable[] = {{13056, "Pager Gateway"},
                                          {13063, "VORPEX: Service %s loaded"}};
  HostRegisterStrings(7, kTable);
  EXPECT_EQ(HostLoadString(7, 13056, text, 63), 13);
  // The same number under a module that registered nothing gives no text: numbers count only
  // within their module.
  EXPECT_EQ(HostLoadString(8, 13056, text, 63), 0);

  std::array<std::string_view, 3> args = {"one", "two", "three"};
  // The 22 characters are "one-two " (8), "100% " (5), "%d " (3) and "three " (6); the last %s has
  // no argument.
  EXPECT_EQ(HostFormatText(text, sizeof text, "%s-%s 100%% %d %s %s", args), 22);
  EXPECT_STREQ(text, "one-two 100% %d three ");
  EXPECT_EQ(HostFormatText(text, 4, "%s%s", args), 3);
  EXPECT_STREQ(text, "one");
}

TEST(TimeTest, CompareAndAdjustCarryAcrossDays) {
  // A day has 8,640,000 hundredths. Ten before midnight plus 30,000 gives 8,669,990, which is
  // 29,990 into the next day.
  HostTimeDate t{8'639'990, 2'460'000};
  HostTimeDate later = t;
  HostAdjustTime(&later, 30000);
  EXPECT_EQ(later.day, 2'460'001u);
  EXPECT_EQ(later.ticks, 29'990u);
  EXPECT_GT(HostCompareTime(later, t), 0);
  EXPECT_LT(HostCompareTime(t, later), 0);
  HostAdjustTime(&later, -30000);
  EXPECT_EQ(HostCompareTime(later, t), 0);
}

TEST(TimeTest, CurrentTimeComesFromTheClockInForce) {
  // LocalTimeDate works in local time, so the zone is fixed for the expected values to hold on any
  // machine.
  setenv("TZ", "UTC", 1);
  tzset();
  os::FakeClock clock(0, 1'798'000'000'123);  // 2026-12-23 04:26:40.123 UTC
  os::ScopedClock scoped(clock);
  HostTimeDate now{};
  HostCurrentTime(&now);
  // 1,798,000,000 seconds are 20,810 whole days and 16,000 seconds; 2,440,588 is the Julian day of
  // 1970-01-01.
  EXPECT_EQ(now.day, 2'440'588u + 20'810u);
  // The 16,000 seconds are 04:26:40, and the 123 milliseconds are cut to 12 hundredths.
  EXPECT_EQ(now.ticks, (4u * 3600 + 26 * 60 + 40) * 100 + 12);
  EXPECT_EQ(FormatTimeDate(now), "2026-12-23 04:26:40");
}

TEST(TaskTest, StatusLinesAndTheLog) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempInstallation inst;
  os::FakeClock clock(0, 1'798'000'000'000);
  os::ScopedClock scoped(clock);
  // The three calls must come in this order, since each checks the state that the one before it
  // left.
  ASSERT_EQ(HostTaskBegin(0, 0), 0);
  ASSERT_EQ(HostTaskPrepare(0), 0);
  ASSERT_EQ(HostTaskReady(), 0);
  HostHandle line = 0;
  ASSERT_EQ(HostCreateStatusLine("Pager Gateway", &line), 0);
  ASSERT_EQ(HostSetStatusText(line, "Idle"), 0);
  auto tasks = ReadStatusLines(inst.data());
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].name, "Pager Gateway");
  EXPECT_EQ(tasks[0].text, "Idle");

  static constexpr HostString kTable[] = {{13099, "VORPEX: Error opening message file: %s"},
                                          {13122, "VORPEX: Unable to send page by user %s"},
                                          {13125, "Message rejected by paging company."}};
  HostRegisterStrings(9, kTable);
  testing::internal::CaptureStdout();
  (void)HostLogMessage(13099, 9, 259, "pagenet.box");
  (void)HostLogMessage(42, 9, 0, "");
  (void)HostLogMessage(13122, 9, 13125, "Ann Lee");
  (void)HostLogMessage(13122, 9, 13126, "Ann Lee");
  (void)HostLogText("subject\n2026-01-01 00:00:00  forged");
  std::string out = testing::internal::GetCapturedStdout();
  // The number after the module is a status, whose text follows the message. 259 is not in module
  // 9 and gets the host's text, 13125 is found in module 9, and 13126 is in neither and shows as a
  // number. An unregistered message prints as "Message 42". The line break in the last text
  // becomes a space, so one call cannot produce a second line that looks like an entry.
  std::string expected =
      "2026-12-23 04:26:40  VORPEX: Error opening message file: pagenet.box: File does not exist\n"
      "2026-12-23 04:26:40  Message 42\n"
      "2026-12-23 04:26:40  VORPEX: Unable to send page by user Ann Lee: Message rejected by "
      "paging company.\n"
      "2026-12-23 04:26:40  VORPEX: Unable to send page by user Ann Lee: status 13126\n"
      "2026-12-23 04:26:40  subject 2026-01-01 00:00:00  forged\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(os::ReadFile(LogPath(inst.data())), expected);

  HostTaskEnd();
  EXPECT_TRUE(ReadStatusLines(inst.data()).empty());
  // Ending the task ended its status lines, so the handle is no longer valid, and the state is
  // back at 0.
  EXPECT_EQ(HostSetStatusText(line, "gone"), kHostErrBadHandle);
  EXPECT_EQ(HostTaskReady(), kHostErrNoTask);
}

TEST(TaskTest, LinesOnTheJournalCarryTheirLevelAndTheLogFileKeepsItsLines) {
  setenv("TZ", "UTC", 1);
  tzset();
  TempInstallation inst;
  os::FakeClock clock(0, 1'798'000'000'000);
  os::ScopedClock scoped(clock);
  static constexpr HostString kTable[] = {{13188, "Error opening port.", kHostLogError},
                                          {13063, "VORPEX: Service %s loaded"}};
  HostRegisterStrings(10, kTable);
  testing::internal::CaptureStdout();
  struct stat st {};
  // This has to follow CaptureStdout, which redirects standard output: the device and inode must
  // be those of the capture file.
  ASSERT_EQ(fstat(STDOUT_FILENO, &st), 0);
  const std::string journal = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  // systemd sets JOURNAL_STREAM to the device and inode of the journal's stream. A match with
  // standard output makes the log write for the journal.
  setenv("JOURNAL_STREAM", journal.c_str(), 1);
  (void)HostLogMessageDetail(13188, 10, 0, "", "COM1 -> /dev/ttyS0: Permission denied");
  (void)HostLogMessageDetail(13063, 10, 259, "sky.pager", "");
  (void)HostLogTextAt(kHostLogWarning, "careful");
  // The journal connected to another stream: standard output was sent on.
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  // One inode further no longer matches, so the next line goes out in the plain form with its
  // time.
  setenv("JOURNAL_STREAM", other.c_str(), 1);
  (void)HostLogText("plain");
  unsetenv("JOURNAL_STREAM");
  // The prefixes are syslog priorities: 3 error, 4 warning, 6 information. Those lines carry no
  // time, while the log file below has a time on every line and no prefix. String 13063 names no
  // level and is logged as information.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "<3>Error opening port.: COM1 -> /dev/ttyS0: Permission denied\n"
            "<6>VORPEX: Service sky.pager loaded: File does not exist\n"
            "<4>careful\n"
            "2026-12-23 04:26:40  plain\n");
  EXPECT_EQ(os::ReadFile(LogPath(inst.data())),
            "2026-12-23 04:26:40  Error opening port.: COM1 -> /dev/ttyS0: Permission denied\n"
            "2026-12-23 04:26:40  VORPEX: Service sky.pager loaded: File does not exist\n"
            "2026-12-23 04:26:40  careful\n"
            "2026-12-23 04:26:40  plain\n");
  EXPECT_EQ(HostStringLevel(10, 13188), kHostLogError);
  EXPECT_EQ(HostStringLevel(10, 1), kHostLogInfo);
}

TEST(TaskTest, DelayWaitsOnTheClockAndEndsOnTheStopWord) {
  TempInstallation inst;
  os::FakeClock clock;
  os::ScopedClock scoped(clock);
  uint64_t start = clock.Millis();
  EXPECT_EQ(HostDelay(1000), 0);
  // The steps of 50 add up to exactly 1000, with no overshoot.
  EXPECT_EQ(clock.Millis() - start, 1000u);
  *HostTerminateFlag() = 1;
  start = clock.Millis();
  EXPECT_EQ(HostDelay(1000), 0);
  // The stop word was set beforehand, so the pause returns without moving the clock, and still
  // with status 0.
  EXPECT_EQ(clock.Millis(), start);
}

TEST(TaskTest, StopSignalSetsTheStopWordOnlyForATask) {
  TempInstallation inst;
  ASSERT_EQ(HostTaskBegin(0, 0), 0);
  // The word is 0 even if an earlier test set it, because ~TempInstallation clears it.
  EXPECT_EQ(*HostTerminateFlag(), 0);
  // HostTaskBegin has installed the handler; without it, SIGTERM would end the test process. The
  // handler has run by the time raise returns.
  raise(SIGTERM);
  EXPECT_EQ(*HostTerminateFlag(), 1);
  HostTaskEnd();
}

TEST(MemoryTest, BlocksByHandle) {
  HostHandle block = 0;
  ASSERT_EQ(HostAllocMemory(16, &block), 0);
  EXPECT_EQ(HostMemorySize(block), 16u);
  auto* bytes = static_cast<unsigned char*>(HostLockMemory(block));
  ASSERT_NE(bytes, nullptr);
  // The last byte of a new block reads as zero before anything is written.
  EXPECT_EQ(bytes[15], 0);
  std::memset(bytes, 7, 16);
  EXPECT_EQ(HostUnlockMemory(block), 0);
  EXPECT_EQ(HostFreeMemory(block), 0);
  // Once freed, the handle is dead for each call: locking gives null, and freeing or unlocking
  // again gives a status.
  EXPECT_EQ(HostLockMemory(block), nullptr);
  EXPECT_EQ(HostFreeMemory(block), kHostErrBadHandle);
  EXPECT_EQ(HostUnlockMemory(block), kHostErrBadHandle);
}

}  // namespace
}  // namespace host

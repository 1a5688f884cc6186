/*
 * Tests the task runtime against a real host in a throw-away installation, with a fake clock in
 * place of waiting. Most time tests set the calendar, let TaskIdle pause once so that lastIdle
 * takes the new time, and then look at the result. The others read back what the host wrote: its
 * task files and its log.
 */
#include "gateway/task/task_runtime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "gateway/messages.h"
#include "gateway/testing/test_host.h"
#include "host/host.h"
#include "os/clock.h"
#include "os/fake_clock.h"

namespace gateway {
namespace {

// Calendar milliseconds of a local date and time.
int64_t LocalMillis(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0, so March 2026 becomes 126 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  // Lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

// A clock whose sleeps raise the server's stop request.
class StopDuringSleepClock : public os::FakeClock {
 public:
  void SleepUntil(uint64_t target) override {
    // Sleeps first, so that the pause is counted in slept() before the flag goes up.
    os::FakeClock::SleepUntil(target);
    *HostTerminateFlag() = 1;
  }
};

class TaskRuntimeTest : public ::testing::Test {
 protected:
  // The flag lives outside the fixture; left at 1 it could make a later test's TaskIdle return at
  // once.
  void TearDown() override { *HostTerminateFlag() = 0; }
  testing::TestHost host_;
  TaskContext task_{.moduleHandle = kGatewayModule};  // as TaskRun sets it
};

TEST_F(TaskRuntimeTest, IdlePausesForTheHostDelayUntilAStopIsAsked) {
  os::FakeClock clock;
  os::ScopedClock inForce(clock);
  EXPECT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(clock.slept(), 1000u);

  *HostTerminateFlag() = 1;
  EXPECT_EQ(TaskIdle(task_), 1);
  EXPECT_EQ(clock.slept(), 1000u);  // no pause when the request is there
}

TEST_F(TaskRuntimeTest, StopAskedDuringThePauseIsSeenRightAfterIt) {
  StopDuringSleepClock clock;
  os::ScopedClock inForce(clock);
  EXPECT_EQ(TaskIdle(task_), 1);
  // Tells this case from the early return, which would leave slept() at 0.
  EXPECT_GT(clock.slept(), 0u);
}

TEST_F(TaskRuntimeTest, IdleMovesTheIdleTimesOn) {
  os::FakeClock clock(1'000'000, LocalMillis(2026, 3, 10, 12, 0));
  os::ScopedClock inForce(clock);
  HostCurrentTime(&task_.lastIdle);
  const HostTimeDate start = task_.lastIdle;
  ASSERT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(task_.previousIdle.ticks, start.ticks);
  // The pause adds 1000 to slept(), one second on this clock, and a tick is a hundredth of a
  // second: 100 ticks.
  EXPECT_EQ(task_.lastIdle.ticks, start.ticks + 100);
}

TEST_F(TaskRuntimeTest, NewDayIsReportedOnceAtOrAfterTwoInTheMorning) {
  os::FakeClock clock(1'000'000, LocalMillis(2026, 3, 10, 1, 30));
  os::ScopedClock inForce(clock);
  HostCurrentTime(&task_.lastIdle);  // the start, 01:30
  EXPECT_EQ(TaskDayHasElapsed(task_), 0);

  // 01:59:59 plus the pause of one second is 02:00:00, exactly tick 720000 and so the first moment
  // that counts.
  clock.SetCalendarMillis(LocalMillis(2026, 3, 10, 1, 59) + 59'000);
  ASSERT_EQ(TaskIdle(task_), 0);  // ends at 02:00:00
  EXPECT_EQ(TaskDayHasElapsed(task_), 1);
  EXPECT_EQ(TaskDayHasElapsed(task_), 0);  // twice without a pause: once

  // Still the day held in lastDay, so the late hour makes no difference.
  clock.SetCalendarMillis(LocalMillis(2026, 3, 10, 23, 0));
  ASSERT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(TaskDayHasElapsed(task_), 0);
  // A new day, but 01:00:01 is tick 360100 and below the limit; lastDay has to stay on the 10th
  // for the 02:30 call to report.
  clock.SetCalendarMillis(LocalMillis(2026, 3, 11, 1, 0));
  ASSERT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(TaskDayHasElapsed(task_), 0);
  clock.SetCalendarMillis(LocalMillis(2026, 3, 11, 2, 30));
  ASSERT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(TaskDayHasElapsed(task_), 1);
}

TEST_F(TaskRuntimeTest, StartedAfterTwoTheFirstPauseReportsANewDay) {
  os::FakeClock clock(1'000'000, LocalMillis(2026, 3, 10, 3, 0));
  os::ScopedClock inForce(clock);
  HostCurrentTime(&task_.lastIdle);
  // lastDay is still 0 here, so the day of the start itself counts as not yet reported.
  ASSERT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(TaskDayHasElapsed(task_), 1);
  // The pause ends at 01:59:01, 59 seconds short of the limit.
  clock.SetCalendarMillis(LocalMillis(2026, 3, 11, 1, 59));
  ASSERT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(TaskDayHasElapsed(task_), 0);
  clock.SetCalendarMillis(LocalMillis(2026, 3, 11, 2, 0));
  ASSERT_EQ(TaskIdle(task_), 0);
  EXPECT_EQ(TaskDayHasElapsed(task_), 1);
}

TEST_F(TaskRuntimeTest, StatusLineShowsTheMessageWithItsArguments) {
  TaskSetStatus(task_, kMsgIdle);  // no status line yet: nothing happens
  ASSERT_EQ(HostCreateStatusLine("Pager Gateway", &task_.statusLine), kHostOk);
  TaskSetStatus(task_, kMsgSendingPage, "5551234", "Pat Sender");
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(host_.data() + "/.tasks")) {
    text = os::ReadFile(entry.path().string());
  }
  EXPECT_NE(text.find("\nPager Gateway\nSending page to 5551234 from Pat Sender\n"),
            std::string::npos)
      << text;
  HostDeleteStatusLine(task_.statusLine);
}

size_t TaskFiles(const std::string& data) {
  size_t files = 0;
  // With the error code a missing directory gives an empty range, hence a count of 0, rather than
  // an exception.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(data + "/.tasks", ignored)) {
    files += entry.path().extension() == ".task" ? 1 : 0;
  }
  return files;
}

// Globals because TaskBody is a plain function pointer, and a lambda that captures does not
// convert to one.
std::string g_data;
size_t g_files_during_body = 0;

TEST_F(TaskRuntimeTest, RunBracketsTheBodyWithTheStatusLine) {
  g_data = host_.data();
  HostStatus status = TaskRun(task_, 0, nullptr, [](TaskContext& task, int, char**) -> uint16_t {
    g_files_during_body = TaskFiles(g_data);
    // TaskRun hands this value back, so the status check below also proves what the body saw.
    return task.moduleHandle == kGatewayModule && task.statusLine != 0 ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(g_files_during_body, 1u);
  EXPECT_EQ(TaskFiles(host_.data()), 0u);
  EXPECT_EQ(task_.statusLine, 0);
}

TEST_F(TaskRuntimeTest, LogLinesCarryTheArgumentAndTheHostStatus) {
  TaskLogMessage(kMsgServiceLoaded, 0, "skytel.pager");
  TaskLogMessage(kMsgNamesOpenError);
  TaskLogMessage(kMsgMailFileOpenError, kHostErrNoSuchFile, "sky.box");
  const auto lines = host_.LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "VORPEX: Service skytel.pager loaded");
  EXPECT_EQ(lines[1], "VORPEX: Error opening Name and Address Book");
  // rfind from position 0 matches only at the start of the line; the host's text for the status
  // follows and is left open.
  EXPECT_EQ(lines[2].rfind("VORPEX: Error opening message file: sky.box: ", 0), 0u) << lines[2];
}

}  // namespace
}  // namespace gateway

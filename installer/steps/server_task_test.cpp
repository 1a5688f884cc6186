/*
 * Checks StepAddServerTask against a real ini file in a test server: the status it gives, the
 * notice it prints and the file's exact content afterwards. The cases cover adding a task, finding
 * it already present, a long list, and the refusals. The isServer flag is shared state, which the
 * tests change directly.
 */
#include "installer/steps/server_task.h"

#include <gtest/gtest.h>

#include <string>

#include "installer/files/install_state.h"
#include "installer/steps/steps_test_support.h"

namespace installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;
using testing::TestServer;

constexpr const char* kNotice =
    "\nThe kivra.ini file will be updated to include the\ngateway (VORPEX) as a server task.\n\n";

TEST(ServerTaskTest, AddsTheTaskOnceInUpperCase) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"Router,Replica", "ROUTER,REPLICA,VORPEX"},
      {"router,Vorpex,replica", "router,Vorpex,replica"},  // present: nothing is written
      {"Router,VorpexPlus", "Router,VorpexPlus"},          // a longer name counts as present
  };
  for (const Case& c : cases) {
    TestServer server;
    TheHostInstallInfo().isServer = 1;
    server.WriteIni({"Directory=" + server.data(), "Servertasks=" + c.before});
    CaptureStdout();
    // The notice repeats the name as it was given; only the list receives it in upper case.
    EXPECT_EQ(StepAddServerTask(6, "vorpex"), 0);
    EXPECT_EQ(GetCapturedStdout(), "\nThe kivra.ini file will be updated to include the\n"
                                   "gateway (vorpex) as a server task.\n\n");
    EXPECT_EQ(server.ReadIni(),
              "[Kivra]\nDirectory=" + server.data() + "\nServertasks=" + c.after + "\n");
  }
}

TEST(ServerTaskTest, ALongListKeepsEveryTask) {
  TestServer server;
  std::string tasks;
  // The list comes to 269 characters, which shows that the limit of 150 for a task name does not
  // apply to the list.
  for (int i = 0; i < 40; ++i) tasks += (i ? "," : "") + std::string("TASK") + std::to_string(i);
  ASSERT_GT(tasks.size(), 150u);
  server.WriteIni({"Servertasks=" + tasks});
  CaptureStdout();
  EXPECT_EQ(StepAddServerTask(6, "VORPEX"), 0);
  EXPECT_EQ(GetCapturedStdout(), kNotice);
  EXPECT_EQ(server.ReadIni(), "[Kivra]\nServertasks=" + tasks + ",VORPEX\n");
}

TEST(ServerTaskTest, FailsWithoutAServerOrAList) {
  TestServer server;
  server.WriteIni({"Servertasks="});
  CaptureStdout();
  // An empty list is noticed only after the message has been printed, so the notice appears
  // although the step fails.
  EXPECT_EQ(StepAddServerTask(6, "VORPEX"), 291);
  EXPECT_EQ(GetCapturedStdout(), kNotice);
  EXPECT_EQ(server.ReadIni(), "[Kivra]\nServertasks=\n");

  // Without a server the step fails before it prints, which is why the output of these three calls
  // is empty.
  TheHostInstallInfo().isServer = 0;
  CaptureStdout();
  EXPECT_EQ(StepAddServerTask(6, "VORPEX"), 291);
  // 151 is one above the limit. Getting 299 and not 291 while isServer is 0 shows that the
  // arguments are checked first.
  EXPECT_EQ(StepAddServerTask(151, "VORPEX"), 299);
  EXPECT_EQ(StepAddServerTask(6, nullptr), 299);
  EXPECT_EQ(GetCapturedStdout(), "");
}

}  // namespace
}  // namespace installer

#include "installer/steps/step_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace installer {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Handlers that log their row and answer the next scripted result.
std::vector<int32_t> g_script;
std::string g_trace;

int32_t Scripted(int row) {
  g_trace += static_cast<char>('0' + row);
  if (g_script.empty()) return 0;
  int32_t result = g_script.front();
  g_script.erase(g_script.begin());
  return result;
}

struct Outcome {
  bool success;
  std::string trace;
  std::string output;
};

// A table of `rows` rows (row i has title 0 and logs digit i) whose last
// row finishes unless `finishLast` is false.
Outcome RunTable(int rows, std::vector<int32_t> script, uint16_t required = 1,
             bool finishLast = true) {
  std::vector<InstallStep> table;
  for (int i = 0; i < rows; ++i) {
    table.push_back({0, [i] { return Scripted(i); }, required});
  }
  if (finishLast) {
    table.back().call = [rows] {
      g_trace += static_cast<char>('0' + rows - 1);
      return kStepFinish;
    };
  }
  g_script = std::move(script);
  g_trace.clear();
  CaptureStdout();
  bool success = RunSteps(table);
  return {success, g_trace, GetCapturedStdout()};
}

constexpr const char* kInstalled = "\nThe Tarsk Kivra Pager Gateway was installed correctly\n\n";
constexpr const char* kNotInstalled = "\nThe Gateway was not installed correctly\n\n";

TEST(StepMachineTest, NavigationCodesMoveTheCursor) {
  struct Case {
    std::vector<int32_t> script;
    std::string trace;
  } cases[] = {
      {{}, "012345"},
      {{0, kStepSkipNext}, "01345"},
      {{0, 0, kStepPrevious}, "01212345"},
      {{0, kStepRemember, 0, kStepRecall}, "012312345"},  // back to row 1, then on
      {{0, 0, kStepRestart}, "012012345"},
      {{kStepPrevious}, "0012345"},  // nothing lies before the first row
  };
  for (const Case& c : cases) {
    Outcome run = RunTable(6, c.script);
    EXPECT_EQ(run.trace, c.trace);
    EXPECT_TRUE(run.success);
    EXPECT_EQ(run.output, kInstalled);
  }
}

TEST(StepMachineTest, TheThirdRepeatOfTheRunEndsIt) {
  // Two repeats at different rows are allowed; the third ends the run.
  Outcome run = RunTable(6, {kStepRepeat, 0, kStepRepeat, 0, kStepRepeat});
  EXPECT_EQ(run.trace, "00112");
  EXPECT_FALSE(run.success);
  EXPECT_EQ(run.output, kNotInstalled);

  // A restart does not give the repeats back.
  run = RunTable(6, {kStepRepeat, 0, kStepRestart, kStepRepeat, kStepRepeat});
  EXPECT_EQ(run.trace, "00100");
  EXPECT_FALSE(run.success);

  // Giving up on a step that is not required leaves the run successful.
  run = RunTable(3, {kStepRepeat, kStepRepeat, kStepRepeat}, 0);
  EXPECT_TRUE(run.success);
  EXPECT_EQ(run.output, kInstalled);
}

TEST(StepMachineTest, ErrorsAndQuitEndTheRunAsFailed) {
  Outcome run = RunTable(4, {0, 299});
  EXPECT_EQ(run.trace, "01");
  EXPECT_FALSE(run.success);
  EXPECT_EQ(run.output, std::string("\n***ERROR***: Internal Error\n\n") + kNotInstalled);

  run = RunTable(4, {0, -1});
  EXPECT_EQ(run.output, std::string("\n***ERROR***: \n\n") + kNotInstalled);

  run = RunTable(4, {kStepQuit});
  EXPECT_FALSE(run.success);
  EXPECT_EQ(run.output, std::string("\nQuitting Installation Program\n") + kNotInstalled);

  // Running past the last row ends the run like the finish code.
  run = RunTable(3, {0, 0, 0}, 1, false);
  EXPECT_TRUE(run.success);
  EXPECT_EQ(run.output, kInstalled);
}

TEST(StepMachineTest, TitlesArePrintedBeforeEachRunOfTheirRow) {
  std::vector<InstallStep> table = {
      {257, [] { return Scripted(0); }, 1},
      {0, [] { return kStepFinish; }, 0},
  };
  g_script = {kStepRepeat, 0};
  CaptureStdout();
  EXPECT_TRUE(RunSteps(table));
  EXPECT_EQ(GetCapturedStdout(),
            std::string("\n\tEnter (Y)es or (N)o: \n\tEnter (Y)es or (N)o: ") + kInstalled);
}

}  // namespace
}  // namespace installer

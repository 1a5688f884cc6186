// The installer's step machine: a table of installation steps and the loop
// that walks it. Each row prints its title, calls its step operation and
// acts on the 32-bit step result: 0 goes on, the navigation codes move the
// cursor, and any other value is an error (a message number) that ends the
// installation as failed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace installer {

// Step results that steer the machine; every other nonzero result is the
// number of the message that tells the error.
inline constexpr int32_t kStepNext = 0;
inline constexpr int32_t kStepFinish = 255;
inline constexpr int32_t kStepRepeat = 262;
inline constexpr int32_t kStepRestart = 263;
inline constexpr int32_t kStepRemember = 264;
inline constexpr int32_t kStepRecall = 265;
inline constexpr int32_t kStepSkipNext = 266;
inline constexpr int32_t kStepPrevious = 267;
inline constexpr int32_t kStepQuit = 278;

// Repeat results a whole run allows; the next one ends it.
inline constexpr int kRepeatsAllowed = 2;

// The step operation of a row, called with the row's own arguments: each
// row binds its operation to the texts, numbers and buffers it works on.
using StepCall = std::function<int32_t()>;

struct InstallStep {
  uint16_t title;      // message printed before the step runs (0: none)
  StepCall call;
  uint16_t required;   // nonzero: giving up on this step fails the installation
};

// Runs the table from its first row and prints the one final message.
// Gives true when the installation counts as successful. A navigation code
// that would move before the first row goes to the first row; running past
// the last row ends the run like the finish code.
bool RunSteps(std::span<const InstallStep> table);

}  // namespace installer

// The installer's step machine: a table of installation steps and the loop
// that walks it. Each row prints its title, calls its step operation with
// the row's six argument words and acts on the 32-bit step result: 0 goes
// on, the navigation codes move the cursor, and any other value is an error
// (a message number) that ends the installation as failed.
#pragma once

#include <array>
#include <cstdint>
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

// The six argument words of a row: numbers, or addresses of texts, lists
// and buffers, as each step operation reads them.
using StepArgs = std::array<std::uintptr_t, 6>;
using StepHandler = int32_t (*)(const StepArgs& args);

struct InstallStep {
  uint16_t title;      // message printed before the step runs (0: none)
  StepHandler handler;
  uint16_t required;   // nonzero: giving up on this step fails the installation
  StepArgs args;
};

// Runs the table from its first row and prints the one final message.
// Gives true when the installation counts as successful. A navigation code
// that would move before the first row goes to the first row; running past
// the last row ends the run like the finish code.
bool RunSteps(std::span<const InstallStep> table);

// Helpers for building argument words.
inline std::uintptr_t Word(uint32_t value) { return value; }
inline std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

template <typename T>
T* ArgPointer(std::uintptr_t word) {
  return reinterpret_cast<T*>(word);
}
inline uint16_t ArgWord(std::uintptr_t word) { return static_cast<uint16_t>(word); }

}  // namespace installer

// The console fake of os/console.h (library os_test_support).
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "os/console.h"

namespace os {

// A console for tests, fed like a pipe: lines and keys are taken from one
// stream of input bytes. Keys can be held back until the waiting-key test
// has been asked a number of times, to stand for a key pressed later.
class FakeConsole : public Console {
 public:
  FakeConsole() = default;
  explicit FakeConsole(std::string_view input) : input_(input) {}

  bool ReadLine(std::string* line, size_t max) override;
  int ReadKey() override;
  bool TakeWaitingKey(int* key) override;

  // Appends bytes to the input.
  void Feed(std::string_view bytes) { input_ += bytes; }
  // The bytes become input once TakeWaitingKey has been asked polls times.
  void FeedAfterPolls(int polls, std::string_view bytes);

  // Input not taken yet.
  const std::string& pending() const { return input_; }
  // How often TakeWaitingKey was asked.
  int polls() const { return polls_; }

 private:
  struct Later {
    int at_poll;
    std::string bytes;
  };
  std::string input_;
  std::deque<Later> later_;
  int polls_ = 0;
};

}  // namespace os

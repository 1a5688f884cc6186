// Where the paging transport writes its numbered messages: a function that
// the modem driver holds (the TAP dialogue logs through it too) and that
// the reader of the modem command file is given. The running gateway logs
// them with TaskLogMessage; tests capture them.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string_view>

namespace gateway {

// Logs one message with an additional host status (0: none), its optional
// text argument and an extra text beside it (empty: none), in the order of
// TaskLogMessage.
class TransportLog {
 public:
  TransportLog() = default;
  // Any function of (message, hostStatus, arg, extraText).
  template <typename F>
  requires std::invocable<F&, uint16_t, uint16_t, std::string_view, std::string_view> TransportLog(
      F sink)
      : sink_(std::move(sink)) {}  // NOLINT: a sink is a log
  // A function of (message, hostStatus, arg): the extra text is left out.
  template <typename F>
  requires(!std::invocable<F&, uint16_t, uint16_t, std::string_view, std::string_view> &&
           std::invocable<F&, uint16_t, uint16_t, std::string_view>) TransportLog(F sink)  // NOLINT
      : sink_([plain = std::move(sink)](uint16_t message, uint16_t hostStatus, std::string_view arg,
                                        std::string_view) mutable {
          plain(message, hostStatus, arg);
        }) {}

  void operator()(uint16_t message, uint16_t hostStatus = 0, std::string_view arg = {},
                  std::string_view extraText = {}) const {
    if (sink_) sink_(message, hostStatus, arg, extraText);
  }

 private:
  std::function<void(uint16_t, uint16_t, std::string_view, std::string_view)> sink_;
};

// A TransportLog for programs without a host: writes the message text,
// with its argument filled in, a nonzero host status and the extra text to
// standard error.
void StandardErrorLog(uint16_t message, uint16_t hostStatus, std::string_view arg,
                      std::string_view extraText);

}  // namespace gateway

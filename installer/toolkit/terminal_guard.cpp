#include "installer/toolkit/terminal_guard.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace installer {
namespace {

constexpr int kInput = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written before the handlers are installed and only read afterwards, so
// the handler may read it.
termios g_saved{};
volatile std::sig_atomic_t g_active = 0;

void RestoreTerminal() {
  if (g_active != 0) (void)::tcsetattr(kInput, TCSANOW, &g_saved);
}

// Only async-signal-safe calls: tcsetattr, sigaction, raise.
void OnSignal(int signal) {
  RestoreTerminal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  (void)::sigaction(signal, &fallback, nullptr);
  // Blocked while this handler runs; delivered, with its default action,
  // once it returns.
  (void)::raise(signal);
}

}  // namespace

TerminalGuard::TerminalGuard() {
  if (!::isatty(kInput) || ::tcgetattr(kInput, &g_saved) != 0) return;
  g_active = 1;
  static const bool registered = std::atexit(RestoreTerminal) == 0;
  (void)registered;
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kSignals[i], nullptr, &saved_[i]) != 0) continue;
    if (saved_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

TerminalGuard::~TerminalGuard() {
  for (int i = 0; i < 3; ++i) {
    if (installed_[i]) (void)::sigaction(kSignals[i], &saved_[i], nullptr);
  }
  RestoreTerminal();
  g_active = 0;
}

}  // namespace installer

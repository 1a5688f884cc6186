// kivra snpp-user add NAME | kivra snpp-user remove NAME: the users who may
// log in to the SNPP server (the file of SNPPUsers, default snpp.users in
// the data directory; format in doc/snpp.md).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

#include "host/internal/ini.h"
#include "os/durable_file.h"
#include "tools/kivra/commands.h"
#include "tools/snpp/user_file.h"

namespace kivra {
namespace {

constexpr char kUsage[] = "usage: kivra snpp-user add NAME | kivra snpp-user remove NAME";

// While alive, the terminal on standard input does not echo what is typed.
// A stop signal puts the echo back before the process ends.
class NoEcho {
 public:
  NoEcho() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!active_) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &old_[i]);
  }
  ~NoEcho() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &old_[i], nullptr);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  static void OnSignal(int signal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    ::raise(signal);  // the handler was reset: the signal now ends the process
  }
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  static inline termios saved_{};
  struct sigaction old_[3] {};
  bool active_ = false;
};

// One line of standard input without its line end; false at the end of
// input or for a line longer than the longest password.
bool ReadSecretLine(std::string* line) {
  line->clear();
  char c;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n') return true;
    if (line->size() >= snpp::kMaxPassword) return false;
    line->push_back(c);
  }
  return !line->empty();
}

// The new password: typed twice without echo on a terminal, else the first
// line of standard input.
bool ReadPassword(const std::string& name, std::string* password, std::string* error) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  std::string again;
  bool ok;
  {
    NoEcho quiet;
    if (terminal) std::cerr << "New SNPP password for " << name << ": " << std::flush;
    ok = ReadSecretLine(password);
    if (ok && terminal) {
      std::cerr << "Again: " << std::flush;
      ok = ReadSecretLine(&again) && again == *password;
      if (!ok) {
        *error = "the two passwords differ";
        return false;
      }
    }
  }
  if (!password->empty() && password->back() == '\r') password->pop_back();
  if (!ok) {
    *error = "no password was given (at most " + std::to_string(snpp::kMaxPassword) +
             " characters, on one line)";
    return false;
  }
  if (password->empty()) {
    *error = "the password is empty";
    return false;
  }
  return true;
}

}  // namespace

int SnppUserCommand(Args args) {
  if (args.size() != 2 || (args[0] != "add" && args[0] != "remove")) return Fail(kUsage);
  const std::string& name = args[1];
  if (!snpp::ValidUserName(name)) {
    return Fail("bad user name \"" + name + "\": 1 to 64 letters, digits and \". _ - @\"");
  }
  if (host::FindIniFile().empty()) return Fail("no kivra.ini found (set KIVRA_INI)");
  const std::string data = host::DataDirectory();
  if (data.empty()) return Fail("kivra.ini names no data directory (Directory)");
  const std::string path =
      snpp::UsersFilePath(host::IniValue("SNPPUsers").value_or(""), data);

  std::string text;
  if (::access(path.c_str(), F_OK) == 0) {
    std::optional<std::string> old = os::ReadWholeFile(path);
    if (!old) return Fail("cannot read " + path);
    text = std::move(*old);
  }

  if (args[0] == "remove") {
    bool found = false;
    text = snpp::RemoveUserLine(text, name, &found);
    if (!found) return Fail("there is no SNPP user " + name + " in " + path);
  } else {
    std::string password, error;
    if (!ReadPassword(name, &password, &error)) return Fail(error);
    std::string hash = snpp::HashPassword(password);
    std::fill(password.begin(), password.end(), '\0');
    if (hash.empty()) return Fail("cannot hash the password (libsodium failed)");
    text = snpp::SetUserLine(text, name, hash);
  }
  if (!os::ReplaceDurably(path, text)) return Fail("cannot write " + path);
  std::cout << "SNPP user " << name << (args[0] == "add" ? " set in " : " removed from ") << path
            << "\n";
  return 0;
}

}  // namespace kivra

/*
 * Fills the server's options from the ini file, one setting after another, and stops at the first
 * value it refuses. Each value comes through Ini(), which trims it, and the three numbers are
 * range-checked by Number(). Text settings are stored as they are read, so after a false return
 * *settings may be partly filled; the numbers are stored together at the end.
 */
#include "tools/snpp/settings.h"

#include <charconv>

#include "host/host.h"
#include "host/internal/ini.h"
#include "tools/snpp/user_file.h"

namespace snpp {
namespace {

std::string Ini(std::string_view name) {
  char buffer[1024];
  uint16_t n = HostGetIniString(name, buffer, sizeof buffer);
  std::string_view value(buffer, n);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  return std::string(value);
}

// Compares without regard to ASCII case, but folds a alone: b has to be given in lower case.
bool Lower(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

// A whole number from min to max; an empty setting keeps *value.
bool Number(std::string_view name, uint64_t min, uint64_t max, uint64_t* value, BadSetting* bad) {
  std::string text = Ini(name);
  if (text.empty()) return true;
  uint64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that is not a digit, so "12x" is refused by the end
  // check, and "soon" or a number beyond 64 bits by the error.
  if (error != std::errc() || end != text.data() + text.size() || n < min || n > max) {
    *bad = {std::string(name), text,
            "give a whole number from " + std::to_string(min) + " to " + std::to_string(max)};
    return false;
  }
  *value = n;
  return true;
}

}  // namespace

bool LoadSettings(Settings* settings, BadSetting* bad) {
  if (std::string listen = Ini("SNPPListen"); !listen.empty()) settings->listen = listen;
  settings->server.session.default_domain = Ini("SNPPDomain");
  if (settings->server.session.default_domain.find_first_of(" ,;@") != std::string::npos) {
    *bad = {"SNPPDomain", settings->server.session.default_domain, "give one domain name"};
    return false;
  }

  settings->users_file = UsersFilePath(Ini("SNPPUsers"), host::DataDirectory());

  std::string login = Ini("SNPPLogin");
  if (Lower(login, "required")) {
    settings->server.session.login_required = true;
  } else if (!login.empty() && !Lower(login, "remote")) {
    *bad = {"SNPPLogin", login, "give Required or Remote"};
    return false;
  }

  // The present values go in as defaults, and copies are passed so that a refused number leaves
  // the limits untouched. Idle time is set in seconds and kept in milliseconds: 120 becomes
  // 120000.
  uint64_t connections = settings->server.max_connections;
  uint64_t idle = settings->server.idle_ms / 1000;
  uint64_t message = settings->server.session.limits.max_message;
  if (!Number("SNPPMaxConnections", 1, 1000, &connections, bad) ||
      !Number("SNPPIdleTimeout", 1, 86400, &idle, bad) ||
      !Number("SNPPMaxMessage", 1, 60000, &message, bad)) {
    return false;
  }
  settings->server.max_connections = connections;
  settings->server.idle_ms = idle * 1000;
  settings->server.session.limits.max_message = message;
  return true;
}

}  // namespace snpp

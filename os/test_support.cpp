/*
 * Gives tests real system resources: scratch directories, files and a pseudo-terminal. The TempDir
 * and PseudoTerminal constructors throw on failure, so a finished object holds its resource until
 * its destructor releases it. The file helpers report no error.
 */
#include "os/test_support.h"

#include <poll.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace os {

TempDir::TempDir(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so pattern must be writable and is the path
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    // A constructor that throws gets no destructor call, so the descriptor is closed here.
    if (master_ >= 0) ::close(master_);
    throw std::runtime_error("no pseudo-terminal");
  }
  slavePath_ = ::ptsname(master_);
}

PseudoTerminal::~PseudoTerminal() { ::close(master_); }

void PseudoTerminal::LinkAs(const std::string& dir, const std::string& name) const {
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(slavePath_, dir + "/" + name);
}

std::string PseudoTerminal::ReadMaster(int waitMs) const {
  std::string got;
  char buffer[64];
  pollfd p{master_, POLLIN, 0};
  // waitMs starts anew after each chunk, so steady output can keep this reading longer.
  while (::poll(&p, 1, waitMs) > 0) {
    ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

}  // namespace os

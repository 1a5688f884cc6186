#include "installer/steps/install_e2e_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace installer::testing {

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

ProgramRun RunShell(const std::string& command, const std::string& input) {
  char pattern[] = "/tmp/install_run_XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/in", std::ios::binary) << input;
  const std::string line = "( " + command + " ) < " + Quote(dir + "/in") + " > " +
                           Quote(dir + "/out") + " 2> " + Quote(dir + "/err");
  int raw = std::system(line.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadAll(dir + "/out");
  run.err = ReadAll(dir + "/err");
  fs::remove_all(dir);
  return run;
}

SetupServer::SetupServer() {
  char pattern[] = "/tmp/install_e2e_XXXXXX";
  EXPECT_NE(::mkdtemp(pattern), nullptr);
  dir_ = pattern;
  ProgramRun setup = RunShell(Quote(std::string(KIVRA_BIN_DIR) + "/kivra") + " setup " +
                              Quote(srv()));
  EXPECT_EQ(setup.status, 0) << setup.err;
}

SetupServer::~SetupServer() { fs::remove_all(dir_); }

ProgramRun SetupServer::Install(const std::string& answers) const {
  return RunShell("cd " + Quote(KIVRA_KIT_DIR) + " && env -u KIVRA_INI PATH=" +
                      Quote(srv() + ":/usr/bin:/bin") + " ./install.exe",
                  answers);
}

std::string SetupServer::Kivra(const std::vector<std::string>& args) const {
  std::string command = "KIVRA_INI=" + Quote(srv() + "/kivra.ini") + " " +
                        Quote(std::string(KIVRA_BIN_DIR) + "/kivra");
  for (const std::string& arg : args) command += " " + Quote(arg);
  ProgramRun run = RunShell(command);
  EXPECT_EQ(run.status, 0) << command << "\n" << run.err;
  return run.out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

long ModTime(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long>(st.st_mtime);
}

}  // namespace installer::testing

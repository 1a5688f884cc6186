/*
 * Runs a program in a forked child with its output sent to two files, waits for it, then reads
 * both files back. Files rather than pipes let the child write any amount while the parent only
 * waits.
 */
#include "tools/testing/program_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/test_support.h"

namespace testing_support {

ProgramResult RunProgram(const std::string& bin_dir, const std::string& program,
                         const std::vector<std::string>& args, const std::string& ini,
                         const std::string& scratch_dir, const std::string& cwd) {
  const std::string out = scratch_dir + "/program.out", err = scratch_dir + "/program.err";
  std::string path = bin_dir + "/" + program;
  std::vector<std::string> copies = args;
  // The pointers refer to `path` and `copies`, which must stay unchanged until execv.
  std::vector<char*> argv{path.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // Opened before chdir, so a relative `scratch_dir` means the same directory to child and
    // parent.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    setenv("KIVRA_INI", ini.c_str(), 1);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails; _exit keeps the child from running the test process's exit
    // handlers.
    _exit(127);
  }
  ProgramResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.out = os::ReadFile(out);
  result.err = os::ReadFile(err);
  return result;
}

}  // namespace testing_support

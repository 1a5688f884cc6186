// Runs a built program for an end-to-end test and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out, err;
};

// Runs KIVRA_BIN_DIR/<program> with the arguments, KIVRA_INI set to `ini`
// and the working directory `cwd` (empty: the caller's); output goes
// through files in `scratch_dir`. Waits for the program to end.
ProgramResult RunProgram(const std::string& bin_dir, const std::string& program,
                         const std::vector<std::string>& args, const std::string& ini,
                         const std::string& scratch_dir, const std::string& cwd = "");

}  // namespace testing_support

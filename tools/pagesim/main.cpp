// pagesim: a simulated Hayes data modem and TAP paging company, for testing
// the gateway's dialogues without hardware; on a pseudo-terminal, or as a
// TAP terminal on a TCP or TLS port. `pagesim --help` lists the options;
// README.md says what each does.
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/pagesim/pagesim_cli.h"
#include "tools/pagesim/pagesim_run.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  pagesim::PagesimSettings settings;
  pagesim::CliResult parsed = pagesim::ParseCommandLine(args, &settings);
  switch (parsed.action) {
    case pagesim::CliAction::kHelp:
      std::fputs(pagesim::UsageText().c_str(), stdout);
      return 0;
    case pagesim::CliAction::kVersion:
      std::fputs(pagesim::VersionText().c_str(), stdout);
      return 0;
    case pagesim::CliAction::kError:
      std::fprintf(stderr, "pagesim: %s\n", parsed.error.c_str());
      return 2;
    case pagesim::CliAction::kRun:
      break;
  }
  return pagesim::RunPagesim(settings);
}

// kivra: the administrator's tool of a Kivra server installation.
#include <sysexits.h>

#include <iostream>
#include <string_view>

#include "tools/kivra/command_help.h"
#include "tools/kivra/commands.h"

namespace {

struct Group {
  std::string_view word;
  int (*run)(kivra::Args);
  int init_failure = 1;  // exit status when the host libraries cannot start
};

constexpr Group kGroups[] = {
    {"setup", kivra::SetupCommand},
    {"ini", kivra::IniCommand},
    {"doc", kivra::DocCommand},
    {"view", kivra::ViewCommand},
    {"design", kivra::DesignCommand},
    {"show", kivra::ShowCommand},
    {"log", kivra::LogCommand},
    {"mail", kivra::MailCommand},
    {"route", kivra::RouteCommand},
    {"page", kivra::PageCommand},
    {"snpp-user", kivra::SnppUserCommand},
    {"deliver", kivra::DeliverCommand, EX_TEMPFAIL},
};

int Usage() {
  std::cerr << kivra::UsageLines();
  return 1;
}

int UnknownOption(std::string_view option, std::string_view where, int status) {
  std::cerr << "kivra: unknown option " << option << " (kivra " << where
            << "--help shows the usage)\n";
  return status;
}

// Answers --help, --version and unknown options of a command group before
// it runs: gives -1 when the group is to run, else the exit status.
int Answer(std::string_view group, const kivra::Args& args) {
  const std::vector<const kivra::CommandHelp*> commands = kivra::CommandsOf(group);
  // A group of several commands ("mail send", "mail list") is named by its
  // first argument; help for the group itself lists them all.
  const kivra::CommandHelp* command = nullptr;
  std::span<const std::string> rest = args;
  for (const kivra::CommandHelp* c : commands) {
    if (c->words == group) {
      command = c;
    } else if (!args.empty() && c->words.substr(group.size() + 1) == args[0]) {
      command = c;
      rest = rest.subspan(1);
    }
  }
  if (command == nullptr) {
    if (args.empty() || (args[0] != "--help" && args[0] != "--version")) {
      if (!args.empty() && args[0].starts_with("--"))
        return UnknownOption(args[0], std::string(group) + " ", kivra::kExitUsage);
      return -1;  // the group says what is missing or unknown
    }
    if (args[0] == "--version") {
      std::cout << kivra::VersionLine() << "\n";
    } else {
      for (const kivra::CommandHelp* c : commands) std::cout << kivra::CommandHelpText(*c) << "\n";
    }
    return 0;
  }
  std::string unknown;
  switch (kivra::CheckArguments(*command, rest, &unknown)) {
    case kivra::ArgumentVerdict::kRun:
      return -1;
    case kivra::ArgumentVerdict::kHelp:
      std::cout << kivra::CommandHelpText(*command);
      return 0;
    case kivra::ArgumentVerdict::kVersion:
      std::cout << kivra::VersionLine() << "\n";
      return 0;
    case kivra::ArgumentVerdict::kUnknownOption:
      break;
  }
  return UnknownOption(unknown, std::string(command->words) + " ", command->usage_status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view word = argv[1];
  if (word == "--help" || word == "help") {
    std::cout << kivra::ProgramHelpText();
    return 0;
  }
  if (word == "--version") {
    std::cout << kivra::VersionLine() << "\n";
    return 0;
  }
  if (word.starts_with("-")) return UnknownOption(word, "", kivra::kExitUsage);
  for (const Group& g : kGroups) {
    if (g.word != word) continue;
    kivra::Args args(argv + 2, argv + argc);
    if (int answered = Answer(g.word, args); answered >= 0) return answered;
    if (HostInit(0) != 0) {
      kivra::Fail("cannot start the host libraries");
      return g.init_failure;
    }
    int status = g.run(std::move(args));
    HostTerm();
    return status;
  }
  kivra::Fail("unknown command \"" + std::string(word) + "\"");
  return Usage();
}

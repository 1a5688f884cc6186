// What kivra's commands take and what they do: one row per command, the
// source of --help, of the man page (made from --help) and of the options
// each command accepts.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// Exit statuses of a command line kivra does not take.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitMailUsage = 64;  // EX_USAGE, for commands a mail server runs

struct CommandHelp {
  std::string_view words;     // "mail send"
  std::string_view synopsis;  // what follows the words: "--from NAME ... [--route]"
  std::string_view summary;   // what it does, lines of at most 72 characters
  int usage_status = kExitUsage;
};

// Every command, in the order --help lists them.
std::span<const CommandHelp> Commands();

// The commands whose words begin with `group` ("mail": send, list, show).
std::vector<const CommandHelp*> CommandsOf(std::string_view group);

// The option names a synopsis shows, each with whether a value follows it:
// "--to ADDR" takes one (an upper-case placeholder follows), "[--route]"
// does not.
struct OptionSpec {
  std::string name;
  bool takes_value = false;
};
std::vector<OptionSpec> SynopsisOptions(std::string_view synopsis);

// How a command's arguments are to be answered before the command runs.
// Values of options are passed over, so "--subject --help" is a subject.
enum class ArgumentVerdict { kRun, kHelp, kVersion, kUnknownOption };
ArgumentVerdict CheckArguments(const CommandHelp& command, std::span<const std::string> args,
                               std::string* unknown);

// "usage: kivra mail send ...", a blank line and the summary.
std::string CommandHelpText(const CommandHelp& command);
// kivra --help: every command with its summary, the environment and the
// exit statuses.
std::string ProgramHelpText();
// The usage lines alone, as kivra without arguments shows them.
std::string UsageLines();
// "kivra 1.12".
std::string VersionLine();

}  // namespace kivra

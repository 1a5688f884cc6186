#include "tools/kivra/command_help.h"

namespace kivra {
namespace {

constexpr CommandHelp kCommands[] = {
    {"setup", "DIR [--server NAME] [--build N] [--sendmail COMMAND]",
     "Makes a new server installation in DIR (missing or empty): kivra.ini,\n"
     "the data directory with the address book and its template, the mail\n"
     "file template, the router's mailbox and the log, and kivra.exe and\n"
     "kserver.exe beside them. --server names the server (default\n"
     "CN=Hub/O=Org), --build sets the build number the host reports,\n"
     "--sendmail the command through which mail for outside addresses leaves\n"
     "(none by default: such mail is not delivered)."},
    {"ini get", "NAME", "Prints the value of a variable of kivra.ini."},
    {"ini set", "NAME VALUE", "Sets a variable of kivra.ini, keeping every other line."},
    {"doc create", "DB [--form FORM] [--parent ID] ITEM...",
     "Creates a document and prints its id. --form fills in the form's items\n"
     "first; --parent makes it a response to document ID. ITEM is NAME=TEXT,\n"
     "NAME#=NUMBER or NAME+=A;B (a text list)."},
    {"doc set", "DB ID ITEM...", "Sets items of document ID (ITEM as for doc create)."},
    {"doc delete", "DB ID", "Deletes document ID."},
    {"doc show", "DB ID [--json]", "Prints the items of document ID."},
    {"doc list", "DB [--form FORM] [--json]",
     "Lists the documents of a database (those of one form with --form)."},
    {"doc import", "DB FILE [--form FORM]",
     "Creates one document for each line of FILE (a JSON object a line),\n"
     "all in one batch; --form makes every one with that form."},
    {"view", "DB VIEW", "Prints the entries of a view in view order."},
    {"design refresh", "DB [TEMPLATE]",
     "Replaces the design of a database by its template's (or TEMPLATE's)."},
    {"design build", "OUT SOURCE...", "Builds the template OUT from design sources."},
    {"design list", "DB", "Lists the forms and views of a database."},
    {"show tasks", "", "Lists the running server tasks and their status lines."},
    {"log", "[--lines N]", "Prints the last lines of the server log (20 unless --lines)."},
    {"mail send",
     "--from NAME --to ADDR[,ADDR...] --subject TEXT\n"
     "       [--body TEXT | --body-file FILE] [--receipt] [--route]",
     "Submits a mail to the router's mailbox as a user's mail client does.\n"
     "--receipt asks for a return receipt; --route routes the mailbox at once."},
    {"mail list", "FILE [--json]", "Lists the messages of a mail file and their recipients."},
    {"mail show", "FILE ID [--json]", "Prints one message of a mail file."},
    {"route", "", "Routes the mailbox once and prints what went where."},
    {"page", "--service DOMAIN [--from NAME] PIN TEXT",
     "Sends a test page: submits a mail from the gateway administrator (or\n"
     "NAME) to PIN@DOMAIN with TEXT as its subject, and routes it into the\n"
     "mail file of the paging service of DOMAIN, so that the gateway's next\n"
     "pass pages it."},
    {"snpp-user add", "NAME",
     "Adds a user of the SNPP server, or changes the password (read from the\n"
     "terminal without echo, or from standard input)."},
    {"snpp-user remove", "NAME", "Removes a user of the SNPP server."},
    {"deliver", "--sender ADDR --recipient ADDR [--recipient ADDR...] < MESSAGE",
     "Takes one message (RFC 5322) from standard input, as the machine's mail\n"
     "server hands it to a pipe, and submits it to the router's mailbox. The\n"
     "exit status is a mail server's (sysexits.h): 0 taken, 64 a command line\n"
     "it does not take, 65 a message it cannot read, 75 try again later.",
     kExitMailUsage},
};

constexpr std::string_view kProgramSummary =
    "The administrator's tool of a Kivra server installation: sets a server up,\n"
    "edits its ini file, documents and designs, sends and routes mail, and shows\n"
    "the server's tasks and log.";

constexpr std::string_view kProgramNotes =
    "Every command answers --help with its own usage, and --version.\n"
    "\n"
    "Environment:\n"
    "  KIVRA_INI   the installation's kivra.ini (else ./kivra.ini, else the first\n"
    "              kivra.ini along PATH)\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  failed (one line on standard error says why)\n"
    "  2  an option the command does not take (64 for deliver)\n";

bool IsPlaceholder(std::string_view token) {
  while (!token.empty() && token.front() == '[') token.remove_prefix(1);
  return !token.empty() && token.front() >= 'A' && token.front() <= 'Z';
}

std::string Indented(std::string_view text, std::string_view indent) {
  std::string out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    out += std::string(indent) + std::string(text.substr(0, end)) + "\n";
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

std::string Synopsis(const CommandHelp& c) {
  std::string line = "kivra " + std::string(c.words);
  if (!c.synopsis.empty()) line += " " + std::string(c.synopsis);
  return line;
}

}  // namespace

std::span<const CommandHelp> Commands() { return kCommands; }

std::vector<const CommandHelp*> CommandsOf(std::string_view group) {
  std::vector<const CommandHelp*> out;
  for (const CommandHelp& c : kCommands) {
    std::string_view first = c.words.substr(0, c.words.find(' '));
    if (first == group) out.push_back(&c);
  }
  return out;
}

std::vector<OptionSpec> SynopsisOptions(std::string_view synopsis) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < synopsis.size()) {
    size_t start = synopsis.find_first_not_of(" \n", i);
    if (start == std::string_view::npos) break;
    size_t end = synopsis.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = synopsis.size();
    tokens.push_back(synopsis.substr(start, end - start));
    i = end;
  }
  std::vector<OptionSpec> options;
  for (size_t t = 0; t < tokens.size(); ++t) {
    std::string_view token = tokens[t];
    while (!token.empty() && token.front() == '[') token.remove_prefix(1);
    if (!token.starts_with("--")) continue;
    token = token.substr(0, token.find_first_of("]|"));
    options.push_back({std::string(token), t + 1 < tokens.size() && IsPlaceholder(tokens[t + 1])});
  }
  return options;
}

ArgumentVerdict CheckArguments(const CommandHelp& command, std::span<const std::string> args,
                               std::string* unknown) {
  const std::vector<OptionSpec> options = SynopsisOptions(command.synopsis);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() <= 2 || !arg.starts_with("--")) continue;
    if (arg == "--help") return ArgumentVerdict::kHelp;
    if (arg == "--version") return ArgumentVerdict::kVersion;
    const OptionSpec* known = nullptr;
    for (const OptionSpec& o : options) {
      if (o.name == arg) known = &o;
    }
    if (known == nullptr) {
      *unknown = arg;
      return ArgumentVerdict::kUnknownOption;
    }
    if (known->takes_value) ++i;
  }
  return ArgumentVerdict::kRun;
}

std::string CommandHelpText(const CommandHelp& command) {
  return "usage: " + Synopsis(command) + "\n\n" + Indented(command.summary, "");
}

std::string ProgramHelpText() {
  std::string out =
      "Usage: kivra COMMAND [ARGUMENT...]\n\n" + std::string(kProgramSummary) + "\n\nCommands:\n";
  for (const CommandHelp& c : kCommands) {
    out += Indented(Synopsis(c), "  ");
    out += Indented(c.summary, "      ");
  }
  return out + "\n" + std::string(kProgramNotes);
}

std::string UsageLines() {
  std::string out = "usage:\n";
  for (const CommandHelp& c : kCommands) out += Indented(Synopsis(c), "  ");
  return out;
}

std::string VersionLine() { return std::string("kivra ") + KIVRA_VERSION; }

}  // namespace kivra

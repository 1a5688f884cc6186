// kivra: the administrator's tool of a Kivra server installation.
#include <sysexits.h>

#include <iostream>
#include <string_view>

#include "tools/kivra/commands.h"

namespace {

struct Command {
  std::string_view word;
  int (*run)(kivra::Args);
  std::string_view usage;
  int init_failure = 1;  // exit status when the host libraries cannot start
};

constexpr Command kCommands[] = {
    {"setup", kivra::SetupCommand, "setup DIR [--server NAME] [--build N] [--sendmail COMMAND]"},
    {"ini", kivra::IniCommand, "ini get NAME | ini set NAME VALUE"},
    {"doc", kivra::DocCommand,
     "doc create DB [--form FORM] [--parent ID] ITEM... | doc set DB ID ITEM... |\n"
     "       doc delete DB ID | doc show DB ID [--json] | doc list DB [--form FORM] [--json] |\n"
     "       doc import DB FILE [--form FORM] (FILE: one JSON object a line)\n"
     "       (ITEM: NAME=TEXT, NAME#=NUMBER, NAME+=A;B)"},
    {"view", kivra::ViewCommand, "view DB VIEW"},
    {"design", kivra::DesignCommand,
     "design refresh DB [TEMPLATE] | design build OUT SOURCE... | design list DB"},
    {"show", kivra::ShowCommand, "show tasks"},
    {"log", kivra::LogCommand, "log [--lines N]"},
    {"mail", kivra::MailCommand,
     "mail send --from NAME --to ADDR[,ADDR...] --subject TEXT [--body TEXT | --body-file FILE]\n"
     "       [--receipt] [--route] | mail list FILE [--json] | mail show FILE ID [--json]"},
    {"route", kivra::RouteCommand, "route"},
    {"snpp-user", kivra::SnppUserCommand,
     "snpp-user add NAME | snpp-user remove NAME   (the password from the terminal or stdin)"},
    {"deliver", kivra::DeliverCommand,
     "deliver --sender ADDR --recipient ADDR [--recipient ADDR...] < MESSAGE", EX_TEMPFAIL},
};

int Usage() {
  std::cerr << "usage:\n";
  for (const Command& c : kCommands) std::cerr << "  kivra " << c.usage << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string_view word = argv[1];
  if (word == "--help" || word == "help") {
    Usage();
    return 0;
  }
  for (const Command& c : kCommands) {
    if (c.word != word) continue;
    if (HostInit(0) != 0) {
      kivra::Fail("cannot start the host libraries");
      return c.init_failure;
    }
    int status = c.run(kivra::Args(argv + 2, argv + argc));
    HostTerm();
    return status;
  }
  kivra::Fail("unknown command \"" + std::string(word) + "\"");
  return Usage();
}

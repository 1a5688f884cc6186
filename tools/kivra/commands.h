// The command groups of kivra. Each takes the arguments after its own
// word and gives the exit status (0, or 1 after one line on stderr).
// kivra's main answers --help, --version and unknown options first
// (command_help.h).
#pragma once

#include "tools/kivra/cli.h"

namespace kivra {

int SetupCommand(Args args);    // setup_commands.cpp
int IniCommand(Args args);      // ini_commands.cpp
int DocCommand(Args args);      // doc_commands.cpp
int ImportDocuments(Args args); // doc_import.cpp: doc import
int ViewCommand(Args args);     // view_commands.cpp
int DesignCommand(Args args);   // design_commands.cpp
int ShowCommand(Args args);     // log_commands.cpp
int LogCommand(Args args);      // log_commands.cpp
int MailCommand(Args args);     // mail_commands.cpp
int RouteCommand(Args args);    // mail_commands.cpp
int SnppUserCommand(Args args); // snpp_user_commands.cpp
int PageCommand(Args args);     // page_command.cpp
// Exits with sysexits.h statuses rather than 0 or 1 (deliver_command.cpp).
int DeliverCommand(Args args);

// The design of the address book and of mail files, as design source text
// (address_book_design.cpp).
extern const char kAddressBookDesign[];
extern const char kMailFileDesign[];

}  // namespace kivra

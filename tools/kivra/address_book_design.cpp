// The design that `kivra setup` gives a new server: the address book (its
// template Names.KVT and names.kvd) and the template of mail files.
#include "tools/kivra/commands.h"

namespace kivra {

const char kAddressBookDesign[] = R"(# The Name and Address Book of a Kivra server.
title Name and Address Book

form Person
  text Type = Person
  text FirstName
  text LastName
  list FullName
  text ShortName
  text MailServer
  text MailFile

form Domain
  text Type = Domain
  text DomainName
  text MailFile
  text Description

form Server
  text Type = Server
  text ServerName

view People
  select Type = Person
  sort LastName, FirstName

# The router's look-ups: a person by name, a foreign domain by its name.
view ($Users)
  select Type = Person
  sort FullName

view ($ShortNames)
  select ShortName
  sort ShortName

view ($Domains)
  select Type = Domain
  sort DomainName

view ($Servers)
  select Type = Server
  sort ServerName
)";

const char kMailFileDesign[] = R"(# The template of mail files: a message is a Memo document.
title Mail File Template

form Memo
  text Form = Memo
  text From
  list SendTo
  text Subject
  text Body

view ($Messages)
  select Form = Memo
  sort PostedDate
)";

}  // namespace kivra

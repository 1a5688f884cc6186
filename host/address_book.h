// The router's view of the Name and Address Book: where mail for an address
// goes.
//
// "Domain" documents ("Form" or "Type" "Domain") name a foreign domain
// ("DomainName") and the mail file its mail goes to ("MailFile"); "Person"
// documents ("Form" or "Type" "Person") name a person ("FullName", a text or
// a list of names, and "ShortName") and the person's mail file. An address
// "user@domain" whose domain is a foreign domain goes to that domain's mail
// file; one without a domain, or with one of the server's own domains,
// names a person ("Ann.Lee" names Ann Lee too, as the server's mail to the
// outside writes her address).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"

namespace host {

class Store;

// Where one address goes: a mail file (`mail_file`, as the address book
// names it, with the `title` a new one gets), or a reason why nowhere.
struct RouteTarget {
  std::string mail_file;
  std::string title;
  std::string reason;  // empty when mail_file is set
  // The address is in a domain that is neither the server's own nor in the
  // address book: mail for it may leave through the machine's mail command.
  bool outside = false;
};

class AddressBook {
 public:
  // Reads the Domain and Person documents of an open address book.
  [[nodiscard]] HostStatus Load(Store* names);
  // The server's own domains (compared ignoring case).
  void SetOwnDomains(std::vector<std::string> domains);

  RouteTarget Resolve(std::string_view address) const;
  // True when the name (a full, common or short name) is a person's.
  bool IsPerson(std::string_view name) const;

 private:
  struct Entry {
    std::string mail_file;
    std::string title;
  };
  std::map<std::string, Entry>::const_iterator FindPerson(std::string_view name) const;
  std::map<std::string, Entry> domains_;  // folded domain name
  std::map<std::string, Entry> persons_;  // folded full name and common name
  std::vector<std::string> own_domains_;  // folded
};

// The server's own domains: the ini's "Domain" (names separated by ","),
// else the organisation of "ServerName" ("Org" of "CN=Hub/O=Org").
std::vector<std::string> OwnDomains();

// The common name of a hierarchical name ("Ann Lee" of "CN=Ann Lee/O=Org");
// a name without "CN=" and "/" is its own common name.
std::string CommonName(std::string_view name);

}  // namespace host

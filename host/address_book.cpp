/*
 * Turns the address book's documents into two maps keyed by folded name, and answers from them
 * where mail for an address goes. Load fills the maps in one scan of the store, and SetOwnDomains
 * supplies the domains whose users are looked up as persons. Both have to come before Resolve:
 * with empty maps an address only gets a reason, and without own domains a local "user@domain"
 * counts as outside. Resolve tries the domain as a foreign one first, then as an own one, and
 * looks for a person last. Lookups read only the maps, so a changed document shows after the next
 * Load.
 */
#include "host/address_book.h"

#include <algorithm>

#include "host/internal/ini.h"
#include "host/internal/store.h"
#include "host/internal/text.h"

namespace host {
namespace {

constexpr std::string_view kFormDomain = "domain";
constexpr std::string_view kFormPerson = "person";

// A missing item gives no values and an item that is not text gives one, its text form, so Load
// can treat each item as a list.
std::vector<std::string> Values(const Item* item) {
  if (item == nullptr) return {};
  if (item->type == ItemType::kText || item->type == ItemType::kTextList) return item->texts;
  return {item->AsText()};
}

// A missing item and a blank first value both come out as "", which Load takes as not set.
std::string First(const Item* item) {
  std::vector<std::string> values = Values(item);
  return values.empty() ? std::string() : std::string(Trim(values[0]));
}

}  // namespace

std::string CommonName(std::string_view name) {
  name = Trim(name);
  // The prefix is optional and matched in any case: "Ann Lee/Org" gives "Ann Lee" as well. Without
  // a slash, substr gets npos and takes the rest.
  if (name.size() >= 3 && Fold(name.substr(0, 3)) == "cn=") name.remove_prefix(3);
  size_t slash = name.find('/');
  return std::string(Trim(name.substr(0, slash)));
}

std::vector<std::string> OwnDomains() {
  std::vector<std::string> out;
  if (auto domain = IniValue("Domain")) {
    // The view points into the ini value, which lives to the end of this block; the pieces are
    // copied into the result. "a.org, ,b.org" gives two domains, as blank pieces are skipped.
    std::string_view rest = *domain;
    while (true) {
      size_t comma = rest.find(',');
      std::string_view one = Trim(rest.substr(0, comma));
      if (!one.empty()) out.emplace_back(one);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  // This also applies when "Domain" is set but holds nothing except commas and blanks.
  if (out.empty()) {
    if (auto server = IniValue("ServerName")) {
      std::string folded = Fold(*server);
      // The position is found in the folded copy but used on the original, to keep the
      // organisation's case, so folding must not shift bytes. In "CN=Hub/O=Org/C=US" the match is
      // at 6, and the text from 9 to the next slash is "Org".
      size_t at = folded.find("/o=");
      if (at != std::string::npos) {
        std::string_view org = std::string_view(*server).substr(at + 3);
        out.emplace_back(Trim(org.substr(0, org.find('/'))));
      }
    }
  }
  return out;
}

HostStatus AddressBook::Load(Store* names) {
  // Cleared first, so a reload forgets removed documents; if the scan fails, the old entries are
  // gone too.
  domains_.clear();
  persons_.clear();
  // The callback reads values by their position in this list of names (0 is "form", 5 is
  // "shortname"), so a change of its order must be made there as well.
  return names->ScanDocuments(
      {"form", "domainname", "fullname", "mailfile", "type", "shortname"}, nullptr,
      [this](const Store::DocumentSummary& doc) {
        // Documents made with the address book's forms carry both "Form"
        // and "Type"; either names the kind.
        std::string form = Fold(First(doc.values[0]));
        if (form != kFormDomain && form != kFormPerson) form = Fold(First(doc.values[4]));
        Entry entry{First(doc.values[3]), {}};
        if (form == kFormDomain) {
          std::string domain = First(doc.values[1]);
          if (domain.empty()) return;
          entry.title = domain;
          // An entry without a mail file is stored too, which lets Resolve name that as the reason
          // instead of an unknown domain.
          domains_.emplace(Fold(domain), entry);
        } else if (form == kFormPerson) {
          std::vector<std::string> names = Values(doc.values[2]);
          if (names.empty()) return;
          entry.title = std::string(Trim(names[0]));
          for (const std::string& s : Values(doc.values[5])) names.push_back(s);
          // The first document of a name wins, as the first match of a
          // lookup view would.
          for (const std::string& name : names) {
            if (Trim(name).empty()) continue;
            persons_.emplace(Fold(Trim(name)), entry);
            // For a plain name both keys are equal and this second emplace does nothing.
            persons_.emplace(Fold(CommonName(name)), entry);
          }
        }
      });
}

std::map<std::string, AddressBook::Entry>::const_iterator AddressBook::FindPerson(
    std::string_view name) const {
  auto it = persons_.find(Fold(name));
  if (it == persons_.end()) it = persons_.find(Fold(CommonName(name)));
  // Exact matches were tried before this, so a short name "a.lee" is found as it stands. A name
  // that already has a blank, such as "J. Smith", is not rewritten.
  if (it == persons_.end() && name.find('.') != std::string_view::npos &&
      name.find(' ') == std::string_view::npos) {
    std::string blanks(name);
    std::replace(blanks.begin(), blanks.end(), '.', ' ');
    it = persons_.find(Fold(blanks));
  }
  return it;
}

bool AddressBook::IsPerson(std::string_view name) const {
  return FindPerson(Trim(name)) != persons_.end();
}

void AddressBook::SetOwnDomains(std::vector<std::string> domains) {
  own_domains_.clear();
  for (const std::string& d : domains) own_domains_.push_back(Fold(Trim(d)));
}

RouteTarget AddressBook::Resolve(std::string_view address) const {
  RouteTarget target;
  address = Trim(address);
  size_t at = address.rfind('@');
  std::string_view user = Trim(address.substr(0, at));
  std::string_view domain =
      at == std::string_view::npos ? std::string_view() : Trim(address.substr(at + 1));
  if (user.empty() || (at != std::string_view::npos && domain.empty())) {
    target.reason = "The address \"" + std::string(address) + "\" is not a valid address";
    return target;
  }
  std::string foldedDomain = Fold(domain);
  if (!domain.empty()) {
    if (auto it = domains_.find(foldedDomain); it != domains_.end()) {
      // A listed domain settles the address either way: the user part is not looked up, and the
      // entry takes precedence over an own domain of the same name.
      if (it->second.mail_file.empty()) {
        target.reason = "The domain " + std::string(domain) + " has no mail file in the address book";
      } else {
        target.mail_file = it->second.mail_file;
        target.title = it->second.title;
      }
      return target;
    }
    bool own = false;
    for (const std::string& d : own_domains_) own = own || d == foldedDomain;
    if (!own) {
      target.reason = "No route to the domain " + std::string(domain) +
                      ": it is not in the address book";
      // Set only here, so an unknown person or a missing mail file at home does not send the mail
      // outside.
      target.outside = true;
      return target;
    }
  }
  auto it = FindPerson(user);
  if (it == persons_.end()) {
    target.reason = "No person named " + std::string(user) + " in the address book";
  } else if (it->second.mail_file.empty()) {
    target.reason = it->second.title + " has no mail file in the address book";
  } else {
    target.mail_file = it->second.mail_file;
    target.title = it->second.title;
  }
  return target;
}

}  // namespace host

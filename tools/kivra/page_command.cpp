// kivra page --service DOMAIN [--from NAME] PIN TEXT: a test page, as the
// mail an administrator would write to PIN@DOMAIN, routed at once into the
// service's mail file so that the gateway's next pass pages it.
#include <iostream>

#include "host/internal/databases.h"
#include "host/router.h"
#include "os/path.h"
#include "tools/kivra/commands.h"
#include "tools/kivra/mail_submit.h"

namespace kivra {
namespace {

constexpr std::string_view kUsage = "usage: kivra page --service DOMAIN [--from NAME] PIN TEXT";
constexpr std::string_view kServiceType = "PagerV1S";
constexpr std::string_view kGatewayType = "PagerV1M";
constexpr uint16_t kContentsSubject = 2;

std::string Text(const host::Note& note, std::string_view item) {
  const host::Item* found = note.Find(item);
  return found == nullptr ? std::string() : found->AsText();
}

// What the address book says about the service of a pager domain.
struct Service {
  std::string mailFile;
  std::string administrator;  // PagerAdmin of its gateway document
  bool pagesSubject = true;   // PagerContentVal has the subject
};

bool FindService(std::string_view domain, Service* service, std::string* error) {
  HostDatabase names;
  if (!OpenDatabase("NAMES", &names, error)) return false;
  host::Store* store = StoreOf(names);
  std::vector<DocumentId> ids;
  HostStatus s = store->List(kNoteClassDocument, &ids);
  std::string known;
  for (DocumentId id : ids) {
    host::Note note;
    if (s == kHostOk) s = store->Read(id, &note);
    if (s != kHostOk) break;
    if (!os::EqualsIgnoreCase(Text(note, "Type"), kServiceType)) continue;
    const std::string serviceDomain = Text(note, "PagerDomain");
    if (!os::EqualsIgnoreCase(serviceDomain, domain)) {
      known += (known.empty() ? "" : ", ") + serviceDomain;
      continue;
    }
    service->mailFile = Text(note, "PagerMailFile");
    if (const host::Item* contents = note.Find("PagerContentVal")) {
      const double bits = contents->AsNumber().value_or(0);
      service->pagesSubject = bits < 0 || (static_cast<unsigned>(bits) & kContentsSubject) != 0;
    }
    host::Note gateway;
    if (note.parent != 0 && store->Read(note.parent, &gateway) == kHostOk &&
        os::EqualsIgnoreCase(Text(gateway, "Type"), kGatewayType)) {
      service->administrator = Text(gateway, "PagerAdmin");
    }
    return true;
  }
  if (s != kHostOk) {
    *error = "cannot read the address book: " + StatusText(s);
  } else {
    *error = "no paging service for the domain \"" + std::string(domain) +
             "\" in the address book" + (known.empty() ? "" : " (services: " + known + ")");
  }
  return false;
}

// A PIN becomes the user name of one address: nothing that would end it or
// make a second recipient of it.
bool UsablePin(std::string_view pin) {
  if (pin.empty()) return false;
  for (char c : pin) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '@' || c == ',') return false;
  }
  return true;
}

}  // namespace

int PageCommand(Args args) {
  std::string error, domain, from;
  bool hasDomain = false, hasFrom = false;
  if (!TakeOption(&args, "--service", &domain, &hasDomain, &error) ||
      !TakeOption(&args, "--from", &from, &hasFrom, &error) || !RejectOptions(args, &error))
    return Fail(error);
  if (!hasDomain || args.size() != 2) return Fail(std::string(kUsage));
  const std::string& pin = args[0];
  const std::string& text = args[1];
  if (!UsablePin(pin)) return Fail("bad PIN \"" + pin + "\"");
  if (text.empty() || text.find_first_of("\r\n") != std::string::npos)
    return Fail("the page text must be one line, not empty");

  Service service;
  if (!FindService(domain, &service, &error)) return Fail(error);
  if (!hasFrom) from = service.administrator;
  if (from.empty())
    return Fail("the gateway document of " + domain + " names no PagerAdmin: give --from NAME");

  const std::string to = pin + "@" + domain;
  // The page carries the subject unless the service pages without it; then
  // the text goes into the body as well.
  OutgoingMail mail{from, to, text, service.pagesSubject ? std::string() : text};
  if (!SubmitMail(mail, &error)) return Fail(error);
  std::cout << "Submitted a test page to " << to << " from " << from << "\n";

  host::RouteOutcome outcome;
  const HostStatus s = host::RouteMail(host::RouteOptions{}, &outcome);
  bool delivered = false, refused = false;
  for (const std::string& line : outcome.lines) {
    std::cout << line << "\n";
    // "Delivered "SUBJECT" from NAME to A, B in FILE", one line per file.
    if (line.find(" to " + to) == std::string::npos && line.find(", " + to) == std::string::npos)
      continue;
    delivered = delivered || line.starts_with("Delivered ");
    refused = refused || line.starts_with("Not delivered ");
  }
  if (s != kHostOk) return Fail("routing stopped: " + StatusText(s));
  if (refused) return Fail("the router did not deliver the page to " + service.mailFile);
  if (delivered) {
    std::cout << "The gateway's next pass pages " << to << " from " << service.mailFile << "\n";
  } else {
    std::cout << "The page waits in mail.box for the server's router\n";
  }
  return 0;
}

}  // namespace kivra

/*
 * Turns the gateway and service documents of the address book into a list of gateways with their
 * services, in one scan followed by a join in memory. ReadGateways has the scan deliver the items
 * named in kItems, reads them by position through Index and Value, and holds the services back
 * with their parent's id until the scan is over. A phone item that is a URL goes through
 * MaskUrlUser on its way into the result; another phone gets a text of its serial line settings
 * instead.
 */
#include "tools/web/address_book_reader.h"

#include <algorithm>
#include <map>

#include "os/path.h"

namespace web {
namespace {

// The items read, folded; the service password is not among them.
const std::vector<std::string> kItems = {
    "type",          "pagerserver",   "pageradmin",      "pagerport",    "pagermodem",
    "pagerpoll",     "pagermdmdebug", "pagerlogfile",    "pageronoff",   "pagerretryminutes",
    "pagerdomain",   "pagermailfile", "pagerprotocol",   "pagerphone",   "pagerbaudval",
    "pagerbitsval",  "pagerparity",   "pagerstopbitsval", "pagermaxparts",
};

// The position of a name in kItems and so of its value in doc.values. The two lists must change
// together and keep the same order: kMaxParts is 18, the last of 19 names.
enum Index {
  kType, kServer, kAdmin, kPort, kModem, kPoll, kTrace, kLogFile, kOnOff, kRetry,
  kDomain, kMailFile, kProtocol, kPhone, kBaud, kBits, kParity, kStopBits, kMaxParts,
};

// An absent item is a null pointer in the summary and reads as the empty string.
std::string Value(const host::Store::DocumentSummary& doc, Index i) {
  const host::Item* item = doc.values[i];
  return item == nullptr ? std::string() : item->AsText();
}

bool IsUrl(std::string_view phone) {
  for (std::string_view scheme : {"tcp://", "tls://", "http://", "https://"}) {
    if (phone.size() >= scheme.size() && os::EqualsIgnoreCase(phone.substr(0, scheme.size()), scheme))
      return true;
  }
  return false;
}

// "9600 8N1": bit rate, data bits, the parity's first letter, stop bits.
std::string LineSettings(const host::Store::DocumentSummary& doc) {
  std::string parity = Value(doc, kParity);
  // The cast to unsigned char keeps toupper defined for bytes above 127. A missing parity shows as
  // "?", so 9600, 8 and 1 without one give "9600 8?1".
  char p = parity.empty() ? '?' : static_cast<char>(std::toupper(static_cast<unsigned char>(parity[0])));
  return Value(doc, kBaud) + " " + Value(doc, kBits) + p + Value(doc, kStopBits);
}

}  // namespace

std::string MaskUrlUser(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  size_t start = scheme + 3;
  // An "@" after the first "/", "?" or "#" belongs to the path or the query and is no sign of a
  // user part.
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.rfind('@', end == std::string_view::npos ? url.size() : end);
  if (at == std::string_view::npos || at < start) return std::string(url);
  return std::string(url.substr(0, start)) + "***" + std::string(url.substr(at));
}

HostStatus ReadGateways(host::Store* names, std::string_view server,
                        std::vector<GatewaySettings>* gateways) {
  gateways->clear();
  std::vector<std::pair<DocumentId, ServiceSettings>> services;
  host::Store::ScanFilter filter{"type", {"pagerv1m", "pagerv1s"}};
  HostStatus status = names->ScanDocuments(kItems, &filter, [&](const auto& doc) {
    std::string type = Value(doc, kType);
    if (os::EqualsIgnoreCase(type, "PagerV1M")) {
      GatewaySettings g;
      g.id = doc.id;
      g.server = Value(doc, kServer);
      g.admin = Value(doc, kAdmin);
      g.port = Value(doc, kPort);
      g.modem = Value(doc, kModem);
      g.poll = Value(doc, kPoll);
      g.trace = Value(doc, kTrace);
      g.log_file = Value(doc, kLogFile);
      g.off_switch = Value(doc, kOnOff);
      g.retry_minutes = Value(doc, kRetry);
      g.this_server = os::EqualsIgnoreCase(g.server, server);
      gateways->push_back(std::move(g));
    } else if (os::EqualsIgnoreCase(type, "PagerV1S")) {
      ServiceSettings s;
      s.id = doc.id;
      s.domain = Value(doc, kDomain);
      s.mail_file = Value(doc, kMailFile);
      s.protocol = Value(doc, kProtocol);
      std::string phone = Value(doc, kPhone);
      s.is_url = IsUrl(phone);
      s.phone = s.is_url ? MaskUrlUser(phone) : phone;
      if (!s.is_url) s.line = LineSettings(doc);
      s.max_parts = Value(doc, kMaxParts);
      // The parent's id is kept beside the service because its gateway may not have been read yet;
      // the matching waits for the end of the scan.
      services.emplace_back(doc.parent, std::move(s));
    }
  });
  if (status != kHostOk) return status;
  // Stable, so the order of the documents survives within both groups.
  std::stable_partition(gateways->begin(), gateways->end(),
                        [](const GatewaySettings& g) { return g.this_server; });
  GatewaySettings orphans;
  for (auto& [parent, service] : services) {
    auto it = std::find_if(gateways->begin(), gateways->end(),
                           [parent = parent](const GatewaySettings& g) { return g.id == parent; });
    (it != gateways->end() ? it->services : orphans.services).push_back(std::move(service));
  }
  // Added after the loop, so the entry with id 0 is never found as a parent itself.
  if (!orphans.services.empty()) gateways->push_back(std::move(orphans));
  return kHostOk;
}

}  // namespace web

#include "gateway/intake/person_lookup.h"

#include <array>

#include "host/host.h"
#include "host/host_owner.h"

namespace gateway {

namespace {

constexpr std::string_view kAddressBook = "NAMES";
constexpr std::string_view kPersonView = "($PagerPerson)";
constexpr std::string_view kItemMessageLength = "PagerMessageLength";
constexpr std::string_view kItemAccessCode = "PagerAccessCode";
constexpr std::string_view kItemContents = "PagerContentVal";
constexpr std::string_view kItemPagerType = "PagerTypeVal";

// Item numbers are 32-bit in the document and 16-bit in the page.
uint16_t ReadNumber(HostHandle doc, std::string_view item) {
  return static_cast<uint16_t>(HostGetItemNumber(doc, item, 0));
}

// Applies the first person document whose key equals the PIN. Gives the
// length it read, for the caller to apply once everything is released.
// What it takes is released in the reverse order of taking.
uint16_t ApplyPersonDocument(HostHandle db, const ServiceSettings& service, PageMessage& page) {
  DocumentId viewId = 0;
  if (HostFindView(db, kPersonView, &viewId) != kHostOk) return 0;
  HostView view;
  if (HostOpenView(db, viewId, 0, view.Receive()) != kHostOk) return 0;

  HostViewPosition position;
  uint32_t matches = 0;
  if (HostFindViewKey(view.get(), page.pin, kFindCaseInsensitive, &position, &matches) != kHostOk) {
    return 0;
  }
  HostMemory entries;
  uint32_t count = 0;
  if (HostReadViewEntries(view.get(), &position, kNavNext, 0, kNavNext, 1, kReadIds,
                          entries.Receive(), &count) != kHostOk ||
      !entries || count == 0) {
    return 0;
  }
  auto* ids = static_cast<const DocumentId*>(HostLockMemory(entries.get()));
  if (ids == nullptr) return 0;

  HostDocument doc;
  if (HostOpenDocument(db, ids[0], 0, doc.Receive()) != kHostOk) return 0;

  uint16_t length = ReadNumber(doc.get(), kItemMessageLength);
  if (service.protocol == kProtocolTapBravik) {
    std::array<char, kAccessCodeMax + 1> code{};
    uint16_t n = HostGetItemText(doc.get(), kItemAccessCode, code.data(), code.size());
    if (n != 0) page.accessCode.assign(code.data(), n);
  }
  if (uint16_t contents = ReadNumber(doc.get(), kItemContents); contents != 0) {
    page.messageContents = contents;
  }
  if (uint16_t type = ReadNumber(doc.get(), kItemPagerType); type != 0) page.pagerType = type;
  return length;
}

}  // namespace

void PersonLookup(const ServiceSettings& service, PageMessage& page) {
  if (service.searchPersonView == 0) return;
  uint16_t length = 0;
  {
    HostDatabase db;
    if (HostOpenDatabase(kAddressBook, db.Receive()) != kHostOk) return;
    length = ApplyPersonDocument(db.get(), service, page);
  }
  if (length != 0) page.maxMessageLength = length;
}

}  // namespace gateway

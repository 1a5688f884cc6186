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

enum class Found { kNone, kApplied, kStale };

// Applies the first person document of the open view whose key equals the
// PIN; *length gets the length it read, for the caller to apply once
// everything is released. kStale when the view names a document the book
// no longer opens.
Found ApplyPersonDocument(HostHandle db, HostHandle view, const ServiceSettings& service,
                          PageMessage& page, uint16_t* length) {
  HostViewPosition position;
  uint32_t matches = 0;
  if (HostFindViewKey(view, page.pin, kFindCaseInsensitive, &position, &matches) != kHostOk) {
    return Found::kNone;
  }
  HostMemory entries;
  uint32_t count = 0;
  if (HostReadViewEntries(view, &position, kNavNext, 0, kNavNext, 1, kReadIds, entries.Receive(),
                          &count) != kHostOk ||
      !entries || count == 0) {
    return Found::kNone;
  }
  auto* ids = static_cast<const DocumentId*>(HostLockMemory(entries.get()));
  if (ids == nullptr) return Found::kNone;

  HostDocument doc;
  if (HostOpenDocument(db, ids[0], 0, doc.Receive()) != kHostOk) return Found::kStale;

  *length = ReadNumber(doc.get(), kItemMessageLength);
  if (service.protocol == kProtocolTapBravik) {
    std::array<char, kAccessCodeMax + 1> code{};
    uint16_t n = HostGetItemText(doc.get(), kItemAccessCode, code.data(), code.size());
    if (n != 0) page.accessCode.assign(code.data(), n);
  }
  if (uint16_t contents = ReadNumber(doc.get(), kItemContents); contents != 0) {
    page.messageContents = contents;
  }
  if (uint16_t type = ReadNumber(doc.get(), kItemPagerType); type != 0) page.pagerType = type;
  return Found::kApplied;
}

}  // namespace

void PersonBook::Close() {
  // The view before the database it was opened over.
  (void)view_.Close();
  (void)db_.Close();
}

bool PersonBook::Open() {
  if (open()) return true;
  Close();
  DocumentId viewId = 0;
  if (HostOpenDatabase(kAddressBook, db_.Receive()) != kHostOk ||
      HostFindView(db_.get(), kPersonView, &viewId) != kHostOk ||
      HostOpenView(db_.get(), viewId, 0, view_.Receive()) != kHostOk) {
    Close();
    return false;
  }
  return true;
}

void PersonLookup(PersonBook& book, const ServiceSettings& service, PageMessage& page) {
  if (service.searchPersonView == 0) return;
  uint16_t length = 0;
  // A document gone since the view was opened: the book is opened anew
  // (a fresh snapshot) and asked once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!book.Open()) return;
    Found found = ApplyPersonDocument(book.db_.get(), book.view_.get(), service, page, &length);
    if (found != Found::kStale) break;
    book.Close();
  }
  if (length != 0) page.maxMessageLength = length;
}

void PersonLookup(const ServiceSettings& service, PageMessage& page) {
  PersonBook book;
  PersonLookup(book, service, page);
}

}  // namespace gateway

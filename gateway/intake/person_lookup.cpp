#include "gateway/intake/person_lookup.h"

#include <array>
#include <utility>

#include "host/host.h"

namespace gateway {

namespace {

constexpr std::string_view kAddressBook = "NAMES";
constexpr std::string_view kPersonView = "($PagerPerson)";
constexpr std::string_view kItemMessageLength = "PagerMessageLength";
constexpr std::string_view kItemAccessCode = "PagerAccessCode";
constexpr std::string_view kItemContents = "PagerContentVal";
constexpr std::string_view kItemPagerType = "PagerTypeVal";

// Runs its action when it goes out of scope; what the lookup holds is
// released in the reverse order of taking.
template <typename F>
class Release {
 public:
  explicit Release(F f) : f_(std::move(f)) {}
  ~Release() { f_(); }
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;

 private:
  F f_;
};

// Item numbers are 32-bit in the document and 16-bit in the page.
uint16_t ReadNumber(HostHandle doc, std::string_view item) {
  return static_cast<uint16_t>(HostGetItemNumber(doc, item, 0));
}

// Applies the first person document whose key equals the PIN. Gives the
// length it read, for the caller to apply once everything is released.
uint16_t ApplyPersonDocument(HostHandle db, const PagerService& service, PageMessage& page) {
  DocumentId viewId = 0;
  if (HostFindView(db, kPersonView, &viewId) != kHostOk) return 0;
  HostHandle view = 0;
  if (HostOpenView(db, viewId, 0, &view) != kHostOk) return 0;
  Release closeView([view] { HostCloseView(view); });

  HostViewPosition position;
  uint32_t matches = 0;
  if (HostFindViewKey(view, page.pin, kFindCaseInsensitive, &position, &matches) != kHostOk) {
    return 0;
  }
  HostHandle entries = 0;
  uint32_t count = 0;
  if (HostReadViewEntries(view, &position, kNavNext, 0, kNavNext, 1, kReadIds, &entries,
                          &count) != kHostOk ||
      entries == 0) {
    return 0;
  }
  Release freeEntries([entries] { HostFreeMemory(entries); });
  if (count == 0) return 0;
  auto* ids = static_cast<const DocumentId*>(HostLockMemory(entries));
  if (ids == nullptr) return 0;
  Release unlockEntries([entries] { HostUnlockMemory(entries); });

  HostHandle doc = 0;
  if (HostOpenDocument(db, ids[0], 0, &doc) != kHostOk) return 0;
  Release closeDoc([doc] { HostCloseDocument(doc); });

  uint16_t length = ReadNumber(doc, kItemMessageLength);
  if (service.protocol == kProtocolTapBravik) {
    std::array<char, kAccessCodeMax + 1> code{};
    uint16_t n = HostGetItemText(doc, kItemAccessCode, code.data(), code.size());
    if (n != 0) page.accessCode.assign(code.data(), n);
  }
  if (uint16_t contents = ReadNumber(doc, kItemContents); contents != 0) {
    page.messageContents = contents;
  }
  if (uint16_t type = ReadNumber(doc, kItemPagerType); type != 0) page.pagerType = type;
  return length;
}

}  // namespace

void PersonLookup(const PagerService& service, PageMessage& page) {
  if (service.searchPersonView == 0) return;
  HostHandle db = 0;
  if (HostOpenDatabase(kAddressBook, &db) != kHostOk) return;
  uint16_t length = 0;
  {
    Release closeDb([db] { HostCloseDatabase(db); });
    length = ApplyPersonDocument(db, service, page);
  }
  if (length != 0) page.maxMessageLength = length;
}

}  // namespace gateway

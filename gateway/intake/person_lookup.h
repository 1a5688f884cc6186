// Per-recipient settings from the Name and Address Book: a pager holder's
// own document in the view "($PagerPerson)", found by PIN, overrides the
// service's limits for that PIN.
#pragma once

#include "gateway/page_message.h"
#include "gateway/pager_config.h"

namespace gateway {

// Looks the page's PIN up (ignoring case) in the view "($PagerPerson)" of
// "NAMES" and copies what the first matching person document holds into
// the page: "PagerMessageLength", "PagerContentVal" and "PagerTypeVal"
// when not 0, and "PagerAccessCode" when not empty and the service speaks
// "TAP-BRAVIK". Anything missing (book, view, entry, document, items)
// leaves the page as it was; nothing is reported. A service that does not
// search the person view ("PagerPersonOK" NO) never opens the address book.
void PersonLookup(const ServiceSettings& service, PageMessage& page);

}  // namespace gateway

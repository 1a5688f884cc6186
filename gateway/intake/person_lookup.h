// Per-recipient settings from the Name and Address Book: a pager holder's
// own document in the view "($PagerPerson)", found by PIN, overrides the
// service's limits for that PIN.
#pragma once

#include "gateway/page_message.h"
#include "gateway/pager_config.h"
#include "host/host_owner.h"

namespace gateway {

// The address book "NAMES" and its view "($PagerPerson)", opened by the
// first look-up and kept for a pass of the mail scan, so that a page costs
// one keyed look-up in the open view rather than opening the book and the
// view again. The view is a snapshot: a pass sees the person documents as
// they were when it made its first look-up; Close (the pass's end) lets the
// next pass see later changes. A look-up that meets a document the book
// no longer holds opens the book again and looks once more. A book or view
// that cannot be opened is tried again by the next look-up.
class PersonBook {
 public:
  // Lets the book and view go (the next look-up opens them again).
  void Close();
  bool open() const { return static_cast<bool>(view_); }

 private:
  friend void PersonLookup(PersonBook& book, const ServiceSettings& service, PageMessage& page);
  bool Open();

  HostDatabase db_;
  HostView view_;
};

// Looks the page's PIN up (ignoring case) in the person view of book and
// copies what the first matching person document holds into the page:
// "PagerMessageLength", "PagerContentVal" and "PagerTypeVal" when not 0,
// and "PagerAccessCode" when not empty and the service speaks "TAP-BRAVIK".
// Anything missing (book, view, entry, document, items) leaves the page as
// it was; nothing is reported. A service that does not search the person
// view ("PagerPersonOK" NO) never opens the address book.
void PersonLookup(PersonBook& book, const ServiceSettings& service, PageMessage& page);

// The same with a book of its own, opened for this look-up alone.
void PersonLookup(const ServiceSettings& service, PageMessage& page);

}  // namespace gateway

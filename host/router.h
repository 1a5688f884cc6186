// The mail router: delivers the messages waiting in the router's mailbox
// ("mail.box" in the data directory).
//
// Each recipient of each message goes into the mail file that the address
// book gives for it (see address_book.h); a mail file that does not exist
// yet is made from "mailbox.kvt". A recipient that has no route is reported
// back to the message's originator in a delivery failure report (which the
// router then routes like any message). A report that cannot be delivered
// is kept in the mailbox as dead mail ("$Dead"), never reported again.
//
// One router at a time works on a mailbox (a lock named after its path).
// A message leaves the mailbox only after every recipient was delivered or
// reported. Writes are batched: one transaction per batch of messages in
// the mailbox and one per batch in each mail file. A message on which a
// pass began is checked against the mail files it goes to before it is
// delivered again, so a pass cut short delivers nothing twice into the
// same mail file and loses nothing. A mail file that is busy keeps its
// recipients waiting for the next pass; one that is not a database is a
// failure reported to the originator.
//
// A recipient in a domain that is neither the server's own nor in the
// address book is handed to the machine's mail command (mail_command.h)
// when there is one, as one RFC 5322 message per message (mail_out.h):
// Auto-Submitted "auto-replied" on reports and "auto-generated" on mail
// that no person of the address book sent, so that no mail loop can start.
// A command that fails keeps the message waiting for the next pass; once
// it succeeded the recipients are noted in the mailbox at once. Mail that
// came in from outside ("$ReturnPath") is never sent out again: for it such
// a recipient is a failure, as without a mail command.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_types.h"

namespace host {

struct RouteOptions {
  // Messages read and written per transaction.
  size_t batch = 256;
  // When set and nonzero, routing ends after the batch under way.
  const volatile std::sig_atomic_t* stop = nullptr;
  // How long to wait while another router works on the same mailbox before
  // giving up with kHostErrBusy.
  uint64_t lock_wait_ms = 10000;
};

struct RouteOutcome {
  // What went where, one line per delivery, failure, dead or waiting mail.
  std::vector<std::string> lines;
  uint32_t messages = 0;    // messages that left the mailbox
  uint32_t delivered = 0;   // recipients delivered into a mail file
  uint32_t failed = 0;      // recipients reported as not delivered
  uint32_t dead = 0;        // reports kept as dead mail
  uint32_t waiting = 0;     // messages kept for a later pass
  uint32_t sent = 0;        // recipients handed to the mail command
};

// Routes everything waiting in the mailbox once (reports the pass writes are
// routed in the same call). Needs HostInit and an ini file with a data
// directory. A missing mailbox is an empty one. A status means that the
// routing stopped there (the address book could not be read, the mailbox is
// busy or damaged); what was routed up to then is in `outcome`.
[[nodiscard]] HostStatus RouteMail(const RouteOptions& options, RouteOutcome* outcome);

// The lock file (os/named_lock.h) a router holds while it works on the
// mailbox at `mailbox_path`: two routers reading the same message would
// both deliver it. It lies beside the mailbox, so that every name of the
// mailbox (the data directory reached through a link, say) meets the same
// lock, and no lock file of a mailbox is left anywhere else.
std::string RouterLockPath(std::string_view mailbox_path);

}  // namespace host

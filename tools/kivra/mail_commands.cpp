// kivra mail send|list|show and kivra route: mail as a user's mail client
// submits it, the router's work, and what a mail file holds.
#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "host/internal/mail.h"
#include "host/internal/text.h"
#include "host/router.h"
#include "tools/kivra/commands.h"
#include "tools/kivra/mail_submit.h"

namespace kivra {
namespace {

// Submits, lists, shows and routes mail from the command line. Sending checks its options, hands
// an OutgoingMail to SubmitMail and, with --route, runs the router straight after. Listing and
// showing both turn stored notes into a Shown through Describe, and the JSON and text printers
// work from that alone, so both formats report the same state for a recipient. MailCommand picks
// the subcommand by its first word.
constexpr std::string_view kSendUsage =
    "usage: kivra mail send --from NAME --to ADDR[,ADDR...] --subject TEXT "
    "[--body TEXT | --body-file FILE] [--receipt] [--route]";

// A message as the list and show commands print it.
struct Shown {
  DocumentId id = 0;
  std::string form, from, subject, posted, body, dead;
  struct Recipient {
    std::string address, state, reason;
  };
  std::vector<Recipient> recipients;
};

// Recipients, states and reasons are parallel lists joined by index. The later ones may be
// shorter, so each index is checked against its own list.
Shown Describe(const host::Note& note) {
  Shown m;
  m.id = note.id;
  m.form = host::ItemText(note, host::kMailItemForm);
  m.from = host::ItemText(note, host::kMailItemFromName);
  m.subject = host::ItemText(note, host::kMailItemSubjectName);
  m.posted = host::ItemText(note, host::kMailItemPosted);
  m.body = host::ItemText(note, host::kMailItemBody);
  m.dead = host::ItemText(note, host::kMailItemDeadReason);
  auto recipients = host::ItemValues(note, host::kMailItemRecipientsName);
  auto states = host::ItemValues(note, host::kMailItemState);
  auto reasons = host::ItemValues(note, host::kMailItemReason);
  auto routed = host::ItemValues(note, host::kMailItemRouted);
  // Only the presence of this item tells a mail file from the router's mailbox, so a note passed
  // in must carry it if the stored document does.
  const bool inMailbox = note.Find(host::kMailItemDelivered) == nullptr;
  for (size_t i = 0; i < recipients.size(); ++i) {
    Shown::Recipient r{recipients[i], i < states.size() ? states[i] : "", ""};
    // A reason is taken over for failed recipients only; for others it stays empty and PrintText
    // leaves it out.
    if (r.state == host::kStateFailed && i < reasons.size()) r.reason = reasons[i];
    if (r.state.empty()) {
      // In the router's mailbox a recipient is routed or waiting; in a mail
      // file it waits for its reader to deliver it.
      bool done = std::find(routed.begin(), routed.end(), recipients[i]) != routed.end();
      // In the mailbox, with recipients A and B and only B in the routed list, A becomes "Waiting"
      // and B "Routed".
      r.state = inMailbox ? (done ? "Routed" : "Waiting") : "Pending";
    }
    m.recipients.push_back(std::move(r));
  }
  return m;
}

// Builds one object on a single line, so a list prints one message per line. Texts go through
// JsonString for quoting. The key "dead" appears only when there is a reason; the others are there
// even when empty.
std::string Json(const Shown& m) {
  std::string out = "{\"id\":" + std::to_string(m.id) + ",\"form\":" + JsonString(m.form) +
                    ",\"from\":" + JsonString(m.from) + ",\"subject\":" + JsonString(m.subject) +
                    ",\"posted\":" + JsonString(m.posted) + ",\"recipients\":[";
  for (size_t i = 0; i < m.recipients.size(); ++i) {
    const auto& r = m.recipients[i];
    // The std::string is needed because two plain character pointers cannot be added.
    out += (i > 0 ? "," : "") + std::string("{\"address\":") + JsonString(r.address) +
           ",\"state\":" + JsonString(r.state) + ",\"reason\":" + JsonString(r.reason) + "}";
  }
  out += "],\"body\":" + JsonString(m.body);
  if (!m.dead.empty()) out += ",\"dead\":" + JsonString(m.dead);
  return out + "}";
}

// whole_body is the form for show, with the posting time and the full text; without it, one line
// of the body is printed as a preview.
void PrintText(const Shown& m, bool whole_body) {
  std::cout << "Message " << m.id << " from " << m.from << ": " << m.subject << "\n";
  if (whole_body && !m.posted.empty()) std::cout << "  Posted " << m.posted << "\n";
  for (const auto& r : m.recipients) {
    std::cout << "  " << r.address << ": " << r.state;
    if (!r.reason.empty()) std::cout << ": " << r.reason;
    std::cout << "\n";
  }
  if (!m.dead.empty()) std::cout << "  Dead mail: " << m.dead << "\n";
  if (m.body.empty()) return;
  if (whole_body) {
    std::cout << "\n" << m.body << "\n";
  } else {
    // With no newline in the body, find gives npos and the whole body is taken.
    std::string first = m.body.substr(0, m.body.find('\n'));
    // A line of 61 bytes becomes its first 57 and "...", which is 60 in all; a line of exactly 60
    // is left alone.
    if (first.size() > 60) first = first.substr(0, 57) + "...";
    std::cout << "  | " << first << "\n";
  }
}

int Route() {
  host::RouteOutcome outcome;
  HostStatus status = host::RouteMail(host::RouteOptions{}, &outcome);
  // Printed before the status is looked at, so that the lines gathered before routing stopped are
  // still shown.
  for (const std::string& line : outcome.lines) std::cout << line << "\n";
  if (status != kHostOk) return Fail("routing stopped: " + StatusText(status));
  std::cout << "Routed " << outcome.messages << " message(s): " << outcome.delivered
            << " delivered, " << outcome.failed << " not delivered, " << outcome.waiting
            << " waiting, " << outcome.dead << " dead";
  if (outcome.sent > 0) std::cout << ", " << outcome.sent << " sent out";
  std::cout << "\n";
  return 0;
}

int Send(Args args) {
  std::string error, from, to, subject, body, bodyFile;
  bool hasFrom = false, hasTo = false, hasSubject = false, hasBody = false, hasFile = false;
  if (!TakeOption(&args, "--from", &from, &hasFrom, &error) ||
      !TakeOption(&args, "--to", &to, &hasTo, &error) ||
      !TakeOption(&args, "--subject", &subject, &hasSubject, &error) ||
      !TakeOption(&args, "--body", &body, &hasBody, &error) ||
      !TakeOption(&args, "--body-file", &bodyFile, &hasFile, &error))
    return Fail(error);
  const bool receipt = TakeFlag(&args, "--receipt");
  const bool route = TakeFlag(&args, "--route");
  // By now the known options have been taken out of args, so one that is left is unknown.
  if (!RejectOptions(args, &error)) return Fail(error);
  // A text and a file for the body exclude each other, but neither is required: without both, the
  // body is empty.
  if (!args.empty() || !hasFrom || !hasTo || !hasSubject || (hasBody && hasFile))
    return Fail(std::string(kSendUsage));
  if (from.empty()) return Fail("the sender (--from) is empty");
  // A list of only spaces and commas, such as ", ,", names nobody.
  if (to.find_first_not_of(" ,") == std::string::npos) return Fail("no recipient in --to");
  if (hasFile) {
    std::ifstream in(bodyFile, std::ios::binary);
    if (!in) return Fail("cannot read the body file \"" + bodyFile + "\"");
    std::ostringstream text;
    text << in.rdbuf();
    body = text.str();
    // One closing newline is dropped, as a text file usually ends in one; further blank lines at
    // the end stay.
    if (!body.empty() && body.back() == '\n') body.pop_back();
    hasBody = true;
  }

  OutgoingMail mail{from, to, subject, hasBody ? body : std::string(), receipt};
  if (!SubmitMail(mail, &error)) return Fail(error);
  std::cout << "Submitted \"" << subject << "\" from " << from << " to mail.box\n";
  // With --route the exit status is the router's. A failure there does not take back the message,
  // which is already submitted.
  return route ? Route() : 0;
}

// Hands each message of a mail file to f, oldest first, as it is read: one
// message is held at a time, with the items Describe reads.
HostStatus ForEachMessage(const HostDatabase& db, const std::function<void(const host::Note&)>& f) {
  // Every item that Describe reads must be named here, or it would look absent. Leaving out
  // kMailItemDelivered, for one, would make a mail file look like the router's mailbox.
  std::vector<std::string> names;
  for (std::string_view name :
       {host::kMailItemForm, host::kMailItemFromName, host::kMailItemSubjectName,
        host::kMailItemPosted, host::kMailItemBody, host::kMailItemDeadReason,
        host::kMailItemRecipientsName, host::kMailItemState, host::kMailItemReason,
        host::kMailItemRouted, host::kMailItemDelivered})
    names.push_back(host::Fold(name));
  return StoreOf(db)->ScanDocuments(names, nullptr, [&](const host::Store::DocumentSummary& doc) {
    host::Note note;
    note.id = doc.id;
    note.parent = doc.parent;
    // A null entry stands for an item this document lacks. It is left out of the note, so that
    // Find reports it as absent.
    for (const host::Item* item : doc.values)
      if (item != nullptr) note.items.push_back(*item);
    f(note);
  });
}

int ListOrShow(Args args, bool show) {
  std::string error;
  const bool json = TakeFlag(&args, "--json");
  if (!RejectOptions(args, &error)) return Fail(error);
  DocumentId id = 0;
  if (show ? args.size() != 2 : args.size() != 1)
    return Fail(show ? "usage: kivra mail show FILE ID [--json]" : "usage: kivra mail list FILE [--json]");
  // The id is checked before the database is opened, so a mistyped one is reported first.
  if (show && !ParseId(args[1], &id)) return Fail("bad message id \"" + args[1] + "\"");
  HostDatabase db;
  if (!OpenDatabase(args[0], &db, &error)) return Fail(error);
  if (show) {
    host::Note note;
    HostStatus s = StoreOf(db)->Read(id, &note);
    // An id can also belong to a note that is not a document. That case and a missing document end
    // in the same error, since to the user both mean there is no such message.
    if (s == kHostOk && note.note_class != kNoteClassDocument) s = kHostErrNoSuchMessage;
    if (s == kHostErrNoSuchDocument) s = kHostErrNoSuchMessage;
    if (s != kHostOk) return Fail("message " + args[1] + ": " + StatusText(s));
    Shown m = Describe(note);
    if (json) {
      std::cout << Json(m) << "\n";
    } else {
      PrintText(m, true);
    }
    return 0;
  }
  HostStatus s = ForEachMessage(db, [&](const host::Note& note) {
    Shown m = Describe(note);
    if (json) {
      std::cout << Json(m) << "\n";
    } else {
      PrintText(m, false);
    }
  });
  if (s != kHostOk) return Fail("cannot read the mail file: " + StatusText(s));
  return 0;
}

}  // namespace

int MailCommand(Args args) {
  if (args.empty()) return Fail("usage: kivra mail send|list|show ...");
  std::string word = args[0];
  // The word is removed so that the subcommands count only their own arguments.
  args.erase(args.begin());
  if (word == "send") return Send(std::move(args));
  if (word == "list") return ListOrShow(std::move(args), false);
  if (word == "show") return ListOrShow(std::move(args), true);
  return Fail("unknown mail command \"" + word + "\"");
}

int RouteCommand(Args args) {
  if (!args.empty()) return Fail("usage: kivra route");
  return Route();
}

}  // namespace kivra

/*
 * Moves messages from the router's mailbox into mail files so that a run cut short can be repeated
 * without losing mail or copying it twice. RouteMail builds a Router, whose Run takes the lock,
 * loads the address book and feeds the mailbox to Batch in chunks of ids. Batch groups recipients
 * by mail file; then MarkAttempts, Deliver and Finish commit their own transactions in that order:
 * first the route keys, then the copies, last the removal from the mailbox. The Work records carry
 * the state between these steps: what was routed, what failed and what must wait.
 */
#include "host/router.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "host/address_book.h"
#include "host/host.h"
#include "host/internal/ini.h"
#include "host/internal/mail.h"
#include "host/internal/text.h"
#include "host/internal/time_convert.h"
#include "os/clock.h"
#include "os/named_lock.h"
#include "os/os_error.h"
#include "os/path.h"

namespace host {
namespace {

// Takes the place of an address in reports and outcome lines; Finish compares with it so that it
// never enters the routed list.
constexpr std::string_view kNoRecipients = "(no recipients)";
constexpr std::string_view kRouterLockFile = ".router.lock";
// Pass 2 takes the reports of pass 1. Messages with higher ids that came in meanwhile are taken
// too and may cause new reports, so the number of passes is bounded.
constexpr int kMaxPasses = 3;


// One message of the mailbox during a pass.
struct Work {
  Note note;
  std::string key;
  std::string originator;
  std::vector<std::string> recipients;
  std::vector<std::string> routed;  // delivered or reported, this pass or earlier
  std::vector<std::pair<std::string, std::string>> failures;  // found this pass
  bool attempted = false;  // a pass began on it before this one
  bool waiting = false;    // a recipient stays for a later pass
};

// The recipients of one message that go into one mail file.
struct Delivery {
  // Index into the batch's works, which is neither resized nor reordered once deliveries exist.
  size_t work;
  std::string title;
  std::vector<std::string> recipients;
};

bool HasAddress(const std::vector<std::string>& list, std::string_view address) {
  std::string folded = Fold(address);
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& a) { return Fold(a) == folded; });
}

std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : ", ") + v;
  return out;
}

std::string Describe(const Work& w) {
  return "\"" + ItemText(w.note, kMailItemSubjectName) + "\" from " +
         (w.originator.empty() ? std::string("(no originator)") : w.originator);
}

// A mail file's path as the administrator knows it: inside the data
// directory relative to it.
std::string Shown(const std::string& path) {
  std::string dir = DataDirectory();
  // Without the slash, "/srv/data" would also match "/srv/data2/ann" and cut it wrongly.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (!dir.empty() && path.compare(0, dir.size(), dir) == 0) return path.substr(dir.size());
  return path;
}

std::string StatusText(HostStatus status) {
  char text[256];
  if (HostLoadString(kHostModule, status & kHostErrorMask, text, sizeof text) == 0) {
    return "status " + std::to_string(status & kHostErrorMask);
  }
  return text;
}

// The copy of a message that a mail file gets for some of its recipients.
Note CopyFor(const Work& w, const std::vector<std::string>& recipients) {
  // Bookkeeping items that stay in the mailbox. The route key is not among them: the copy must
  // carry it, since Deliver looks for it in the mail file to recognise earlier copies.
  static const std::string_view kMailboxOnly[] = {
      kMailItemRouted, kMailItemAttempt, kMailItemDead, kMailItemDeadReason,
      kMailItemState,  kMailItemReason,  kMailItemRecipientsName};
  Note copy;
  for (const Item& item : w.note.items) {
    bool skip = false;
    for (std::string_view name : kMailboxOnly) skip = skip || Fold(item.name) == Fold(name);
    if (!skip) copy.items.push_back(item);
  }
  copy.Set(Item::TextList(kMailItemRecipientsName, recipients));
  copy.Set(Item::Time(kMailItemDelivered, LocalTimeDate(os::CurrentClock().CalendarMillis())));
  return copy;
}

class Router {
 public:
  Router(const RouteOptions& options, RouteOutcome* outcome)
      : options_(options), out_(outcome) {}

  HostStatus Run() {
    if (DataDirectory().empty()) return FindIniFile().empty() ? kHostErrNoIni : kHostErrNoDirectory;
    const std::string mailbox_path = MailFilePath(kMailboxName);
    std::unique_ptr<os::NamedLock> lock;
    os::Clock& clock = os::CurrentClock();
    const uint64_t give_up = clock.Millis() + options_.lock_wait_ms;
    while (true) {
      uint16_t error = os::NamedLock::AcquireFile(RouterLockPath(mailbox_path), &lock);
      if (error == 0) break;
      // The lock is tried before the deadline is looked at, so a wait of 0 still makes one
      // attempt.
      if (error != os::kErrAlreadyExists || clock.Millis() >= give_up) {
        return error == os::kErrAlreadyExists ? kHostErrBusy : kHostErrIo;
      }
      if (options_.stop != nullptr && *options_.stop != 0) return kHostOk;
      clock.SleepUntil(clock.Millis() + 50);
    }
    HostStatus status = Store::Open(mailbox_path, &mailbox_);
    if (status == kHostErrNoSuchFile) return kHostOk;
    if (status != kHostOk) return status;
    std::unique_ptr<Store> names;
    // A missing mailbox ends the run quietly, but a missing address book is an error: no message
    // is touched before recipients can be resolved.
    status = Store::Open(MailFilePath("names"), &names);
    if (status == kHostOk) status = book_.Load(names.get());
    if (status != kHostOk) return status;
    book_.SetOwnDomains(OwnDomains());

    DocumentId after = 0;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
      std::vector<DocumentId> ids;
      status = mailbox_->List(kNoteClassDocument, &ids);
      if (status != kHostOk) return status;
      // upper_bound needs sorted ids, and ids.back() below must be the highest.
      std::sort(ids.begin(), ids.end());
      // Later passes take only the reports the earlier ones wrote.
      ids.erase(ids.begin(), std::upper_bound(ids.begin(), ids.end(), after));
      if (ids.empty()) break;
      bool reports_added = false;
      // A batch of 0 would never advance start.
      const size_t batch = std::max<size_t>(options_.batch, 1);
      for (size_t start = 0; start < ids.size(); start += batch) {
        // Checked between batches only, so a batch under way still reaches its commit.
        if (options_.stop != nullptr && *options_.stop != 0) return kHostOk;
        std::vector<DocumentId> chunk(ids.begin() + static_cast<ptrdiff_t>(start),
                                      ids.begin() + static_cast<ptrdiff_t>(
                                                        std::min(ids.size(), start + batch)));
        status = Batch(chunk, &reports_added);
        if (status != kHostOk) return status;
      }
      if (!reports_added) break;
      after = ids.back();
    }
    return kHostOk;
  }

 private:
  HostStatus Batch(const std::vector<DocumentId>& ids, bool* reports_added) {
    std::vector<Work> works;
    for (DocumentId id : ids) {
      Work w;
      HostStatus status = mailbox_->Read(id, &w.note);
      if (status == kHostErrNoSuchDocument) continue;  // taken meanwhile
      if (status != kHostOk) return status;
      // Dead mail stays in the mailbox and would otherwise be tried again on each run.
      if (w.note.note_class != kNoteClassDocument || !ItemText(w.note, kMailItemDead).empty())
        continue;
      w.recipients = ItemValues(w.note, kMailItemRecipientsName);
      if (w.recipients.empty()) w.recipients = MessageRecipients(w.note);
      std::erase_if(w.recipients, [](const std::string& r) { return Trim(r).empty(); });
      w.routed = ItemValues(w.note, kMailItemRouted);
      w.key = ItemText(w.note, kMailItemRouteKey);
      w.attempted = !ItemText(w.note, kMailItemAttempt).empty();
      w.originator = ItemText(w.note, kMailItemFromName);
      works.push_back(std::move(w));
    }

    // Grouped by path, each mail file is opened once per batch and gets all its copies in one
    // transaction.
    std::map<std::string, std::vector<Delivery>> deliveries;  // by mail file path
    for (size_t i = 0; i < works.size(); ++i) {
      Work& w = works[i];
      if (w.recipients.empty()) w.failures.emplace_back(kNoRecipients, "The message has no recipients");
      for (const std::string& r : w.recipients) {
        if (HasAddress(w.routed, r)) continue;
        RouteTarget target = book_.Resolve(r);
        if (target.mail_file.empty()) {
          w.failures.emplace_back(r, target.reason);
          continue;
        }
        auto& list = deliveries[MailFilePath(target.mail_file)];
        // Messages are visited in index order, so an entry for message i can only be the last in
        // the list. If recipients A and C of message 0 share a file and B has another, C joins A's
        // entry and the file gets one copy for both.
        if (list.empty() || list.back().work != i) list.push_back({i, target.title, {}});
        list.back().recipients.push_back(r);
      }
    }

    // Must be committed before the first copy is written: after a break between delivery and
    // Finish, the stored mark is what makes the next run look for copies.
    HostStatus status = MarkAttempts(&works, deliveries);
    if (status != kHostOk) return status;
    for (auto& [path, list] : deliveries) Deliver(path, list, &works);
    return Finish(&works, reports_added);
  }

  // Notes on every message about to be delivered that a pass began on it,
  // so that a later pass checks for copies already made.
  HostStatus MarkAttempts(std::vector<Work>* works,
                          const std::map<std::string, std::vector<Delivery>>& deliveries) {
    std::set<size_t> going;
    for (const auto& [path, list] : deliveries)
      for (const Delivery& d : list) going.insert(d.work);
    WriteBatch batch(mailbox_.get());
    if (batch.status() != kHostOk) return batch.status();
    for (size_t i : going) {
      Work& w = (*works)[i];
      // An existing key is kept, because copies made earlier carry it.
      if (w.attempted && !w.key.empty()) continue;
      if (w.key.empty()) w.key = NewRouteKey();
      w.note.Set(Item::Text(kMailItemRouteKey, w.key));
      // w.attempted keeps the value read from the mailbox, so a first attempt does not cause a
      // scan in Deliver.
      w.note.Set(Item::Text(kMailItemAttempt, "1"));
      if (HostStatus s = mailbox_->Write(&w.note); s != kHostOk) return s;
    }
    return batch.Commit();
  }

  void Deliver(const std::string& path, const std::vector<Delivery>& list,
               std::vector<Work>* works) {
    // No copy was committed to this file, so each of its recipients waits; none enters routed or
    // failures, and the next run tries them again.
    auto keep_waiting = [&](const std::string& why) {
      for (const Delivery& d : list) {
        (*works)[d.work].waiting = true;
        out_->lines.push_back("Waiting " + Describe((*works)[d.work]) + " to " +
                              Join(d.recipients) + ": " + why);
      }
    };
    std::unique_ptr<Store> target;
    HostStatus status = OpenMailStore(path, true, list.front().title, &target);
    if (status == kHostErrBusy) return keep_waiting("the mail file " + Shown(path) + " is busy");
    // Other open errors count as failures of every recipient here, which Finish turns into a
    // report or dead mail.
    if (status != kHostOk) {
      std::string reason = "The mail file " + Shown(path) + " cannot be used: " + StatusText(status);
      for (const Delivery& d : list)
        for (const std::string& r : d.recipients) (*works)[d.work].failures.emplace_back(r, reason);
      return;
    }
    std::set<std::string> present;
    // Scanning a mail file takes time, so it is done only if a pass had begun on one of these
    // messages before.
    bool check = std::any_of(list.begin(), list.end(),
                             [&](const Delivery& d) { return (*works)[d.work].attempted; });
    if (check) {
      const Store::ScanFilter keyed{Fold(kMailItemRouteKey), {}};
      status = target->ScanDocuments({Fold(kMailItemRouteKey)}, &keyed,
                                     [&](const Store::DocumentSummary& doc) {
                                       if (doc.values[0] != nullptr)
                                         present.insert(doc.values[0]->AsText());
                                     });
      // Without the scan a copy already there could be delivered again, so the file waits.
      if (status != kHostOk) return keep_waiting(StatusText(status));
    }
    {
      WriteBatch batch(target.get());
      status = batch.status();
      for (const Delivery& d : list) {
        if (status != kHostOk) break;
        const Work& w = (*works)[d.work];
        // All copies of a message for this file are committed together, so one match stands for
        // the whole set. The recipients still count as delivered below, which lets Finish take the
        // message out.
        if (present.count(w.key) != 0) continue;  // delivered by a pass cut short
        // A copy's recipients are counted in 16 bits by those who read the
        // mail file: a longer list goes as several copies.
        for (size_t from = 0; from < d.recipients.size() && status == kHostOk;
             from += kMailCopyMaxRecipients) {
          // With a limit of N, 2N + 1 recipients give copies for N, N and 1 of them.
          auto first = d.recipients.begin() + static_cast<ptrdiff_t>(from);
          auto last = d.recipients.begin() + static_cast<ptrdiff_t>(std::min(
                                                  d.recipients.size(), from + kMailCopyMaxRecipients));
          Note copy = CopyFor(w, std::vector<std::string>(first, last));
          status = target->Write(&copy);
        }
      }
      if (status == kHostOk) status = batch.Commit();
    }
    if (status != kHostOk) return keep_waiting(StatusText(status));
    for (const Delivery& d : list) {
      Work& w = (*works)[d.work];
      for (const std::string& r : d.recipients) w.routed.push_back(r);
      out_->delivered += static_cast<uint32_t>(d.recipients.size());
      out_->lines.push_back("Delivered " + Describe(w) + " to " + Join(d.recipients) + " in " +
                            Shown(path));
    }
  }

  // Reports the failures and takes every finished message out of the
  // mailbox, all in one transaction.
  HostStatus Finish(std::vector<Work>* works, bool* reports_added) {
    // One transaction for the reports and the removals: a report saved without its message being
    // updated would be written again next time.
    WriteBatch batch(mailbox_.get());
    if (batch.status() != kHostOk) return batch.status();
    // Kept apart until the commit, so the outcome shows no report or removal that was not saved.
    RouteOutcome counts;
    std::vector<std::string> lines;
    for (Work& w : *works) {
      bool dead = false;
      if (!w.failures.empty()) {
        std::vector<std::string> who, why;
        for (auto& [r, reason] : w.failures) {
          who.push_back(r);
          why.push_back(reason);
          lines.push_back("Not delivered " + Describe(w) + " to " + r + ": " + reason);
          // A reported recipient is settled like a delivered one.
          if (r != kNoRecipients) w.routed.push_back(r);
        }
        // A report about a report could go round forever, so a failed report becomes dead mail.
        if (!IsReport(w.note) && !w.originator.empty()) {
          Note report = MakeReport(w.note, w.originator, who, why);
          StampNewMessage(&report);
          if (HostStatus s = mailbox_->Write(&report); s != kHostOk) return s;
          *reports_added = true;
          counts.failed += static_cast<uint32_t>(who.size());
        } else {
          // Nobody to tell: the message stays, set aside, for the administrator.
          dead = true;
          std::string reason;
          for (const std::string& r : why) reason += (reason.empty() ? "" : "; ") + r;
          // Makes Batch skip the message from now on.
          w.note.Set(Item::Text(kMailItemDead, "1"));
          w.note.Set(Item::Text(kMailItemDeadReason, reason));
          lines.push_back("Dead mail " + Describe(w) + ": " + reason);
          ++counts.dead;
        }
      }
      // A message may have tens of thousands of recipients: one look-up each.
      std::unordered_set<std::string> routed;
      for (const std::string& r : w.routed) routed.insert(Fold(r));
      // True for an empty list too, so a message without recipients leaves once its report is
      // written.
      bool done = std::all_of(w.recipients.begin(), w.recipients.end(),
                              [&](const std::string& r) { return routed.count(Fold(r)) != 0; });
      HostStatus s = kHostOk;
      if (done && !dead && !w.waiting) {
        s = mailbox_->Delete(w.note.id);
        ++counts.messages;
      } else {
        // If Ann got her copy and Bob's file was busy, Ann is stored here and the next run tries
        // Bob alone.
        if (!w.routed.empty()) w.note.Set(Item::TextList(kMailItemRouted, w.routed));
        s = mailbox_->Write(&w.note);
        if (!dead) ++counts.waiting;
      }
      if (s != kHostOk && s != kHostErrNoSuchDocument) return s;
    }
    if (HostStatus s = batch.Commit(); s != kHostOk) return s;
    out_->messages += counts.messages;
    out_->failed += counts.failed;
    out_->dead += counts.dead;
    out_->waiting += counts.waiting;
    out_->lines.insert(out_->lines.end(), lines.begin(), lines.end());
    return kHostOk;
  }

  const RouteOptions& options_;
  RouteOutcome* out_;
  std::unique_ptr<Store> mailbox_;
  AddressBook book_;
};

}  // namespace

std::string RouterLockPath(std::string_view mailbox_path) {
  // "/srv/data/mail.box" gives "/srv/data/.router.lock".
  return os::JoinPath(os::DirName(mailbox_path), kRouterLockFile);
}

HostStatus RouteMail(const RouteOptions& options, RouteOutcome* outcome) {
  // The outcome is not cleared: counts and lines are added to what it holds.
  if (outcome == nullptr) return kHostErrBadArgument;
  Router router(options, outcome);
  return router.Run();
}

}  // namespace host

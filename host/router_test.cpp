/*
 * Checks a routing pass from outside: a test sends messages, which wait in mail.box, runs the
 * pass, then reads the mail files it filled and the outcome it returned. The address book set up
 * by the fixture decides where a recipient goes; what cannot be placed comes back to the sender as
 * a report, which is itself mail and goes through the same router. Several tests act as the
 * gateway between two passes, marking recipients through the HostMail calls so that the next pass
 * has a report to carry. Others break something first, such as a mail file, the lock or the router
 * process, and check that mail is neither lost nor doubled.
 */
#include "host/router.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "host/host.h"
#include "host/internal/mail.h"
#include "host/mail_test_support.h"
#include "os/named_lock.h"

namespace host {
namespace {

using Strings = std::vector<std::string>;

// Gives each test its own installation with two people and two domains, so no mail, lock file or
// address book entry carries over from one test to the next.
class RouterTest : public ::testing::Test {
 protected:
  // The entries differ on purpose: Ann has a plain name and Bob a hierarchical one, and mail files
  // are given both with and without the .kvd extension.
  RouterTest() {
    mail_.AddPerson("Ann Lee", "ann");
    mail_.AddPerson("CN=Bob Ray/O=Org", "bob.kvd");
    mail_.AddDomain("PageNet", "pagenet");
    mail_.AddDomain("SkyTel", "skytel");
  }

  // Opens the only message of a mail file; the caller closes both.
  void OpenOnly(std::string_view file_name, HostHandle* file, HostHandle* message) {
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with
    // whatever handles were set so far.
    ASSERT_EQ(HostMailOpenFile(file_name, file), 0);
    HostHandle list = 0;
    DocumentId* ids = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(HostMailGetMessageList(*file, &list, &ids, &count), 0);
    ASSERT_EQ(count, 1);
    ASSERT_EQ(HostMailOpenMessage(*file, list, 0, message), 0);
    // The list is needed to pick the message by index but not afterwards: the open message stays
    // usable once the list is freed.
    EXPECT_EQ(HostFreeMemory(list), 0);
  }

  MailInstallation mail_;
};

TEST_F(RouterTest, RecipientsInTwoDomainsLandOnceInEachDomainsMailFile) {
  // The domain is spelled in two letter cases and one comma has no space after it, so both
  // matching and splitting are exercised.
  mail_.Send("Ann Lee", "5551234@PageNet, 5559876@pagenet,777@SkyTel", "Call home", "Now");
  RouteOutcome outcome = mail_.Route();
  // Recipients are counted here, not copies: three addresses from one message give 3, although
  // just two copies and two log lines are made.
  EXPECT_EQ(outcome.delivered, 3u);
  EXPECT_EQ(outcome.messages, 1u);
  EXPECT_EQ(outcome.lines,
            (Strings{"Delivered \"Call home\" from Ann Lee to 5551234@PageNet, 5559876@pagenet in "
                     "pagenet.kvd",
                     "Delivered \"Call home\" from Ann Lee to 777@SkyTel in skytel.kvd"}));

  auto pagenet = mail_.Messages("pagenet");
  ASSERT_EQ(pagenet.size(), 1u);
  // Each copy names the recipients of its own domain alone, spelled as the sender wrote them, so
  // one gateway does not page the other's numbers.
  EXPECT_EQ(pagenet[0].recipients, (Strings{"5551234@PageNet", "5559876@pagenet"}));
  EXPECT_EQ(pagenet[0].from, "Ann Lee");
  EXPECT_EQ(pagenet[0].subject, "Call home");
  EXPECT_EQ(pagenet[0].body, "Now");
  auto skytel = mail_.Messages("skytel");
  ASSERT_EQ(skytel.size(), 1u);
  EXPECT_EQ(skytel[0].recipients, Strings{"777@SkyTel"});
  // Copies of one message share a route key, whichever mail file they went to.
  EXPECT_EQ(skytel[0].route_key, pagenet[0].route_key);
  EXPECT_TRUE(mail_.Messages("mail.box").empty());
  // Nothing is left to route.
  EXPECT_TRUE(mail_.Route().lines.empty());
}

// Plays the gateway's part between two passes: marking a recipient as failed queues a report, and
// the next pass carries it to the sender. The recipient marked delivered yields no report, because
// the message was sent without asking for a receipt.
TEST_F(RouterTest, RecipientMarkedFailedIsReportedToTheOriginatorWithTheReason) {
  mail_.Send("Ann Lee", "5551234@PageNet, 5559876@pagenet", "Call home");
  mail_.Route();
  HostHandle file = 0, message = 0;
  OpenOnly("pagenet", &file, &message);
  // Recipients are marked by index in this copy's own list, given as a span of one index each.
  const uint16_t first = 0, second = 1;
  EXPECT_EQ(HostMailMarkDelivered(message, {&first, 1}), 0);
  EXPECT_EQ(HostMailMarkFailed(message, {&second, 1}, "Message rejected by paging company."), 0);
  // Marking it again reports nothing more.
  EXPECT_EQ(HostMailMarkFailed(message, {&second, 1}, "Message rejected by paging company."), 0);
  EXPECT_EQ(HostMailCloseMessage(message), 0);
  EXPECT_EQ(HostMailCloseFile(file), 0);

  auto marked = mail_.Messages("pagenet");
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].states, (Strings{"Delivered", "Failed"}));
  EXPECT_EQ(marked[0].reasons, (Strings{"", "Message rejected by paging company."}));

  // A single line shows that the failure marked twice made one report, not two.
  RouteOutcome outcome = mail_.Route();
  EXPECT_EQ(outcome.lines,
            Strings{"Delivered \"Not delivered: Call home\" from Mail Router to Ann Lee in ann.kvd"});
  auto ann = mail_.Messages("ann");
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0].form, "Failure Report");
  EXPECT_EQ(ann[0].recipients, Strings{"Ann Lee"});
  EXPECT_EQ(ann[0].intended, Strings{"5559876@pagenet"});
  EXPECT_EQ(ann[0].failures, Strings{"Message rejected by paging company."});
  EXPECT_NE(ann[0].body.find("5559876@pagenet: Message rejected by paging company."),
            std::string::npos);
}

// Runs the same steps without and then with a receipt request. Bob's file is read once at the end,
// where the one report must belong to the second round.
TEST_F(RouterTest, DeliveryReportOnlyWhenTheSenderAskedForOne) {
  for (bool receipt : {false, true}) {
    SCOPED_TRACE(receipt);
    mail_.Send("CN=Bob Ray/O=Org", "5551234@PageNet", receipt ? "With" : "Without", "", receipt);
    mail_.Route();
    HostHandle file = 0, message = 0;
    OpenOnly("pagenet", &file, &message);
    char flag[4];
    // Starts at a wrong value so that the first round proves the call writes the length: without a
    // receipt the item reads as empty with status 0, not as an error.
    uint16_t length = 9;
    EXPECT_EQ(HostMailGetItem(message, kMailItemReturnReceipt, flag, sizeof flag, &length), 0);
    EXPECT_EQ(std::string(flag, length), receipt ? "1" : "");
    EXPECT_EQ(HostMailReportDelivery(message, 0), 0);
    // The message has one recipient, so index 1 is already out of range.
    EXPECT_EQ(HostMailReportDelivery(message, 1), kHostErrNoSuchRecipient);
    EXPECT_EQ(HostMailCloseMessage(message), 0);
    HostHandle list = 0;
    DocumentId* ids = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
    // The message has to go before the next round, since OpenOnly insists on exactly one message
    // in the file. The report already queued is not affected by the removal.
    EXPECT_EQ(HostMailRemoveMessage(file, list, 0), 0);
    EXPECT_EQ(HostFreeMemory(list), 0);
    EXPECT_EQ(HostMailCloseFile(file), 0);
    mail_.Route();
  }
  // Bob's address is hierarchical; the report reaches him by his full name.
  auto bob = mail_.Messages("bob.kvd");
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0].form, "Delivery Report");
  EXPECT_EQ(bob[0].subject, "Delivered: With");
  EXPECT_EQ(bob[0].intended, Strings{"5551234@PageNet"});
}

// Of five addresses, three fail, each for its own reason, and two arrive. The names before @Org
// reach people in the address book, ignoring letter case, although Org was not added as a domain;
// Ann is found even though her entry carries no organization.
TEST_F(RouterTest, UnroutableRecipientsComeBackInOneFailureReport) {
  mail_.Send("Ann Lee", "nobody@Nowhere, Zed Who, pager@, bob ray@org, Ann Lee@Org", "Hi", "Text");
  RouteOutcome outcome = mail_.Route();
  EXPECT_EQ(outcome.failed, 3u);
  // The report is delivered within the same pass that made it, which is why it counts here: 2
  // copies of the memo plus 1 report.
  EXPECT_EQ(outcome.delivered, 3u);  // Bob, Ann, and the report to Ann
  EXPECT_TRUE(mail_.Messages("mail.box").empty());
  auto bob = mail_.Messages("bob");
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0].recipients, Strings{"bob ray@org"});
  auto ann = mail_.Messages("ann");
  ASSERT_EQ(ann.size(), 2u);  // her own copy and the report
  EXPECT_EQ(ann[0].form, "Memo");
  EXPECT_EQ(ann[1].form, "Failure Report");
  // Recipients and reasons are parallel lists in the order of the original address line, so entry
  // i of one explains entry i of the other.
  EXPECT_EQ(ann[1].intended, (Strings{"nobody@Nowhere", "Zed Who", "pager@"}));
  EXPECT_EQ(ann[1].failures,
            (Strings{"No route to the domain Nowhere: it is not in the address book",
                     "No person named Zed Who in the address book",
                     "The address \"pager@\" is not a valid address"}));
}

// With nobody to deliver to, the message must not vanish silently or wait forever. The empty
// subject is replaced by a placeholder in the report's title.
TEST_F(RouterTest, MessageWithoutRecipientsIsReported) {
  mail_.Send("Ann Lee", "", "", "");
  mail_.Route();
  auto ann = mail_.Messages("ann");
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0].subject, "Not delivered: (no subject)");
  EXPECT_EQ(ann[0].failures, Strings{"The message has no recipients"});
}

// The sender is not in the address book, so the report about the failed address has nowhere to go
// either. A report on a report would repeat without end; it is kept in mail.box and counted as
// dead instead.
TEST_F(RouterTest, ReportThatCannotBeDeliveredStaysAsDeadMail) {
  mail_.Send("Pager Gateway Daemon", "nobody@Nowhere", "Gateway started");
  RouteOutcome outcome = mail_.Route();
  EXPECT_EQ(outcome.dead, 1u);
  auto box = mail_.Messages("mail.box");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0].form, "Failure Report");
  EXPECT_EQ(box[0].recipients, Strings{"Pager Gateway Daemon"});
  // Dead mail is left alone by later passes.
  EXPECT_TRUE(mail_.Route().lines.empty());
  EXPECT_EQ(mail_.Messages("mail.box").size(), 1u);
}

// Rebuilds by hand the state left by an interrupted pass: the copies are in the mail files, yet
// the message is still in the mailbox with its attempt mark.
TEST_F(RouterTest, PassCutShortAfterDeliveryDeliversNothingTwice) {
  mail_.Send("Ann Lee", "5551234@PageNet, 777@SkyTel", "Once");
  // What the mailbox held when a pass that had marked and delivered the
  // message ended before it could take it out.
  std::unique_ptr<Store> box;
  ASSERT_EQ(Store::Open(MailFilePath("mail.box"), &box), 0);
  std::vector<DocumentId> ids;
  ASSERT_EQ(box->List(kNoteClassDocument, &ids), 0);
  Note held;
  ASSERT_EQ(box->Read(ids.at(0), &held), 0);
  // The mark is set on the copy in memory, not on the stored message, so the pass below still sees
  // an ordinary first attempt.
  held.Set(Item::Text("$RouteAttempt", "1"));
  mail_.Route();
  // The stored message was taken out by that pass, so the copy goes back as a new note rather than
  // under its old id. Its other items are unchanged.
  held.id = 0;
  ASSERT_EQ(box->Write(&held), 0);

  RouteOutcome outcome = mail_.Route();
  // The message is handled again and leaves the mailbox, but both mail files keep their single
  // copy.
  EXPECT_EQ(outcome.messages, 1u);
  EXPECT_EQ(mail_.Messages("pagenet").size(), 1u);
  EXPECT_EQ(mail_.Messages("skytel").size(), 1u);
  EXPECT_TRUE(mail_.Messages("mail.box").empty());
}

// Kills real router processes at different points of their work, then lets one undisturbed pass
// finish. The final pass also shows that a lock held by a killed router does not block its
// successor.
TEST_F(RouterTest, RouterKilledAtAnyMomentLosesNothingAndDeliversNothingTwice) {
  constexpr int kCount = 600;
  for (int i = 0; i < kCount; ++i) {
    mail_.Send("Ann Lee", std::to_string(i) + "@PageNet", "Page " + std::to_string(i));
  }
  for (int delayMs : {20, 80, 200}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RouteOptions options;
      // Small batches spread 600 messages over many steps, which gives the kill more boundaries to
      // fall between.
      options.batch = 16;
      RouteOutcome outcome;
      (void)RouteMail(options, &outcome);
      // Leaves without returning into the test, which would otherwise run on in the child as well
      // and tear down the installation the parent still uses.
      _exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // The child may have finished by now. It is not reaped until waitpid, so its process id cannot
    // yet belong to another process and the signal is harmless.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  }
  mail_.Route();
  EXPECT_TRUE(mail_.Messages("mail.box").empty());
  auto delivered = mail_.Messages("pagenet");
  std::set<std::string> subjects;
  for (const StoredMessage& m : delivered) subjects.insert(m.subject);
  // The two sizes work together: a lost message lowers both, while a message delivered twice
  // raises the first and leaves the set at 600.
  EXPECT_EQ(delivered.size(), static_cast<size_t>(kCount));
  EXPECT_EQ(subjects.size(), static_cast<size_t>(kCount));
  // A report to Ann would mean an interrupted delivery was taken for a failed one.
  EXPECT_TRUE(mail_.Messages("ann").empty());
}

// The gateway's calls count recipients in 16 bits, so a longer list has to be split. With 65545
// recipients the first copy takes 65535 and the second the remaining 10.
TEST_F(RouterTest, RecipientsBeyondASixteenBitCountGoAsAFurtherCopy) {
  constexpr size_t kRecipients = kMailCopyMaxRecipients + 10;
  std::string to;
  for (size_t i = 0; i < kRecipients; ++i) to += (i == 0 ? "" : ",") + std::to_string(i) + "@PageNet";
  mail_.Send("Ann Lee", to, "Everyone");
  EXPECT_EQ(mail_.Route().delivered, kRecipients);
  EXPECT_TRUE(mail_.Messages("mail.box").empty());

  HostHandle file = 0, list = 0;
  DocumentId* ids = nullptr;
  uint16_t count = 0;
  ASSERT_EQ(HostMailOpenFile("pagenet", &file), 0);
  ASSERT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
  ASSERT_EQ(count, 2);
  std::vector<uint16_t> counts;
  std::string last;
  for (uint16_t i = 0; i < count; ++i) {
    HostHandle message = 0;
    ASSERT_EQ(HostMailOpenMessage(file, list, i, &message), 0);
    uint16_t n = 0;
    EXPECT_EQ(HostMailGetRecipientCount(message, &n), 0);
    counts.push_back(n);
    char address[64];
    uint16_t length = 0;
    // Reads the highest index of each copy, 65534 and then 9. The last address kept is the second
    // copy's, which must be number 65544, so the split dropped nothing at the end.
    EXPECT_EQ(HostMailGetRecipient(message, static_cast<uint16_t>(n - 1), address, sizeof address,
                                   &length), 0);
    last = std::string(address, length);
    EXPECT_EQ(HostMailCloseMessage(message), 0);
  }
  EXPECT_EQ(counts, (std::vector<uint16_t>{0xFFFF, 10}));
  EXPECT_EQ(last, std::to_string(kRecipients - 1) + "@PageNet");
  EXPECT_EQ(HostFreeMemory(list), 0);
  EXPECT_EQ(HostMailCloseFile(file), 0);

  // A copy made otherwise with too many recipients is not counted short.
  std::unique_ptr<Store> store;
  ASSERT_EQ(Store::Open(MailFilePath("pagenet"), &store), 0);
  Note big;
  big.note_class = kNoteClassDocument;
  // One more than fits: 65536 cut to 16 bits would read as 0 and the message would seem to have no
  // recipients. This copy is written straight to the store, since the router would have split it.
  big.Set(Item::TextList(kMailItemRecipientsName,
                         std::vector<std::string>(kMailCopyMaxRecipients + 1, "1@PageNet")));
  ASSERT_EQ(store->Write(&big), 0);
  store.reset();
  HostHandle message = 0;
  ASSERT_EQ(HostMailOpenFile("pagenet", &file), 0);
  ASSERT_EQ(HostMailGetMessageList(file, &list, &ids, &count), 0);
  ASSERT_EQ(count, 3);
  ASSERT_EQ(HostMailOpenMessage(file, list, 2, &message), 0);
  // Starts at 1 so that the 0 checked below must have been written by the failing call.
  uint16_t n = 1;
  EXPECT_EQ(HostMailGetRecipientCount(message, &n), kHostErrTooManyRecipients);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(HostMailCloseMessage(message), 0);
  EXPECT_EQ(HostFreeMemory(list), 0);
  EXPECT_EQ(HostMailCloseFile(file), 0);
}

// One unusable mail file must not hold up the other domain's copy, and the damaged file is left
// byte for byte as it was instead of being replaced by a new database.
TEST_F(RouterTest, MailFileThatIsNoDatabaseIsReportedAndNothingIsLost) {
  mail_.AddDomain("Broken", "broken.kvd");
  os::WriteFile(mail_.DataPath("broken.kvd"), "not a database at all");
  mail_.Send("Ann Lee", "1@Broken, 2@PageNet", "Two");
  mail_.Route();
  EXPECT_EQ(os::ReadFile(mail_.DataPath("broken.kvd")), "not a database at all");
  EXPECT_EQ(mail_.Messages("pagenet").size(), 1u);
  auto ann = mail_.Messages("ann");
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0].failures, Strings{"The mail file broken.kvd cannot be used: File is not a "
                                     "database or is damaged"});
}

TEST_F(RouterTest, PersonsMailFileIsMadeFromTheTemplateWithTheirNameAsTitle) {
  // Longer than 65535 characters, so a body length kept in 16 bits anywhere on the way would show
  // up as a cut text.
  std::string body(100000, 'x');
  mail_.Send("Ann Lee", "Bob Ray", "Long", body);
  mail_.Route();
  auto bob = mail_.Messages("bob");
  ASSERT_EQ(bob.size(), 1u);
  EXPECT_EQ(bob[0].body, body);
  HostHandle db = 0;
  ASSERT_EQ(HostOpenDatabase("bob.kvd", &db), 0);
  char header[kHostHeaderSize];
  ASSERT_EQ(HostGetDatabaseHeader(db, header, sizeof header), 0);
  // The title is the header's first line. If there is no line break, find gives npos and substr
  // takes the whole header.
  EXPECT_EQ(std::string(header).substr(0, std::string(header).find('\n')), "CN=Bob Ray/O=Org");
  EXPECT_EQ(HostCloseDatabase(db), 0);
}

// Tries three places for a mail file whose directory does not exist yet: below the data directory,
// outside it by way of "..", and outside it through a symbolic link that itself lies inside.
TEST_F(RouterTest, MissingDirectoriesOfAMailFileAreMadeOnlyInsideTheDataDirectory) {
  namespace fs = std::filesystem;
  const fs::path outside = fs::path(mail_.dir()) / "outside";
  fs::create_directory(outside);
  fs::create_directory_symlink(outside, fs::path(mail_.data()) / "link");
  mail_.AddPerson("Amy Lee", "mail/people/alee.kvd");
  mail_.AddPerson("Eve Out", "../outside/new/eve.kvd");
  mail_.AddPerson("Lin Link", "link/new/lin.kvd");
  mail_.Send("Ann Lee", "Amy Lee, Eve Out, Lin Link", "Hello");
  mail_.Route();

  ASSERT_EQ(mail_.Messages("mail/people/alee.kvd").size(), 1u);
  EXPECT_EQ(fs::status(fs::path(mail_.data()) / "mail").permissions() & fs::perms::others_all,
            fs::perms::none);
  // The target directory stays empty, so the check came before anything was created: not even the
  // "new" directory was made.
  EXPECT_TRUE(fs::is_empty(outside));
  auto ann = mail_.Messages("ann");
  ASSERT_EQ(ann.size(), 1u);
  EXPECT_EQ(ann[0].intended, (Strings{"Eve Out", "Lin Link"}));
  // Amy's report reaches her too.
  mail_.Send("Amy Lee", "nobody@Nowhere", "Lost");
  mail_.Route();
  EXPECT_EQ(mail_.Messages("mail/people/alee.kvd").size(), 2u);
}

// The lock is held by the test's own process, so it must also keep out a second taker within one
// process. The inner scope releases it before the last pass, which would otherwise have to wait.
TEST_F(RouterTest, SecondRouterWaitsForTheFirst) {
  mail_.Send("Ann Lee", "5551234@PageNet", "Wait");
  {
    std::unique_ptr<os::NamedLock> held;
    ASSERT_EQ(os::NamedLock::AcquireFile(RouterLockPath(MailFilePath("mail.box")), &held), 0);
    RouteOptions options;
    // No waiting: the busy status comes at once, and the message is still in the mailbox.
    options.lock_wait_ms = 0;
    RouteOutcome outcome;
    EXPECT_EQ(RouteMail(options, &outcome), kHostErrBusy);
    EXPECT_EQ(mail_.Messages("mail.box").size(), 1u);
  }
  EXPECT_EQ(mail_.Route().delivered, 1u);
}

TEST_F(RouterTest, LockLiesBesideTheMailboxNotInTheLockDirectory) {
  const std::string lockDir = mail_.dir() + "/lock";
  ASSERT_EQ(mkdir(lockDir.c_str(), 0700), 0);
  setenv("KIVRA_LOCK_DIR", lockDir.c_str(), 1);
  mail_.Send("Ann Lee", "5551234@PageNet", "Here");
  EXPECT_EQ(mail_.Route().delivered, 1u);
  // The environment belongs to the whole test process, so the variable is removed before later
  // tests run. The check above is an EXPECT, which does not return early and skip this.
  unsetenv("KIVRA_LOCK_DIR");
  EXPECT_TRUE(std::filesystem::is_empty(lockDir));
  EXPECT_EQ(RouterLockPath(MailFilePath("mail.box")), mail_.DataPath(".router.lock"));
  EXPECT_TRUE(std::filesystem::exists(mail_.DataPath(".router.lock")));
}

// Without an address book the router cannot tell a wrong address from a good one. The pass
// therefore ends with an error and keeps the mail, where a single bad mail file leads to a failure
// report.
TEST_F(RouterTest, DamagedAddressBookKeepsAllMailWaiting) {
  mail_.Send("Ann Lee", "5551234@PageNet", "Wait");
  os::WriteFile(mail_.DataPath("names.kvd"), "garbage");
  mail_.Route(kHostErrNotDatabase);
  EXPECT_EQ(mail_.Messages("mail.box").size(), 1u);
}

}  // namespace
}  // namespace host

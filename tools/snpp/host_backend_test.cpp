// The backend on a real host installation: pagers found as the router finds
// mail's way, pages stored in the router's mailbox, logins checked against
// the user file.
#include "tools/snpp/host_backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/host.h"
#include "host/internal/mail.h"
#include "host/internal/store.h"
#include "host/mail_test_support.h"
#include "tools/snpp/user_file.h"

namespace snpp {
namespace {

// The first message of a mail file as the store holds it.
host::Note FirstNote(const std::string& mail_file) {
  // The checks here are EXPECT because ASSERT returns without a value, which does not compile in a
  // function that returns a note. After a failure the caller gets the note as it stands.
  std::unique_ptr<host::Store> store;
  host::Note note;
  EXPECT_EQ(host::Store::Open(host::MailFilePath(mail_file), &store), 0);
  if (!store) return note;
  std::vector<DocumentId> ids;
  EXPECT_EQ(store->List(kNoteClassDocument, &ids), 0);
  if (!ids.empty()) {
    EXPECT_EQ(store->Read(ids[0], &note), 0);
  }
  return note;
}

// A missing item reads as "(none)", which tells it apart from an item that is there but empty.
std::string Text(const host::Note& note, std::string_view item) {
  const host::Item* found = note.Find(item);
  return found == nullptr ? "(none)" : found->AsText();
}

TEST(HostBackendTest, PagersHaveAServiceOnlyThroughADomainOfTheAddressBook) {
  host::MailInstallation site;
  site.AddDomain("sky.pager", "sky.box");
  site.AddPerson("Ann Lee", "ann.box");
  HostBackend backend("");

  EXPECT_EQ(backend.FindService("5550001@sky.pager").result, ServiceCheck::kFound);
  // Case does not count in a domain: SKY.Pager finds the entry sky.pager.
  EXPECT_EQ(backend.FindService("5550001@SKY.Pager").result, ServiceCheck::kFound);
  // The server's own domain names people, not pagers.
  ServiceCheck own = backend.FindService("Ann@Org");
  EXPECT_EQ(own.result, ServiceCheck::kNoService);
  EXPECT_EQ(own.reason, "no paging service for Ann@Org");
  EXPECT_EQ(backend.FindService("5550001@nowhere").result, ServiceCheck::kNoService);

  // A domain added while the server runs counts at once.
  site.AddDomain("other.pager", "other.box");
  // The calls above have already loaded the book, so this passes only when the backend notices the
  // changed file and reads it again.
  EXPECT_EQ(backend.FindService("5550001@other.pager").result, ServiceCheck::kFound);

  // A person counts as a sender with or without the server's domain; a word or number that matches
  // no entry does not.
  EXPECT_TRUE(backend.IsAddress("Ann Lee"));
  EXPECT_TRUE(backend.IsAddress("Ann Lee@Org"));
  EXPECT_FALSE(backend.IsAddress("nagios"));
  EXPECT_FALSE(backend.IsAddress("555-0100"));
}

TEST(HostBackendTest, AnAddressBookThatCannotBeReadIsAFailureNotAMissingService) {
  host::MailInstallation site;
  // Written before the backend exists, so its very first lookup meets the broken file.
  os::WriteFile(site.DataPath("names.kvd"), "this is no database");
  HostBackend backend("");
  ServiceCheck check = backend.FindService("5550001@sky.pager");
  EXPECT_EQ(check.result, ServiceCheck::kFailed);
  // rfind with position 0 matches only at the start, so the detail inside the parentheses stays
  // open.
  EXPECT_EQ(check.reason.rfind("the address book cannot be read (", 0), 0u) << check.reason;
}

TEST(HostBackendTest, APageIsOneMailInTheMailboxThatTheRouterDelivers) {
  host::MailInstallation site;
  site.AddDomain("sky.pager", "sky.box");
  site.AddDomain("other.pager", "other.box");
  HostBackend backend("");
  PageMail mail;
  mail.from = "Ann Lee";
  // Two recipients share a domain and the third has its own, so routing must split this one mail
  // in two.
  mail.to = {"5550001@sky.pager", "5550002:12@sky.pager", "7@other.pager"};
  mail.subject = "Backup";
  mail.body = {"", "done", "at 3"};
  mail.level = "2";
  mail.caller_id = "555-0100";
  mail.user = "ops";
  std::string reason;
  ASSERT_EQ(backend.Submit(mail, &reason), 0) << reason;

  // Read before Route runs, while the page still waits in the router's mailbox with its recipients
  // together.
  host::Note stored = FirstNote("mail.box");
  EXPECT_EQ(Text(stored, "From"), "Ann Lee");
  EXPECT_EQ(Text(stored, "Recipients"), "5550001@sky.pager;5550002:12@sky.pager;7@other.pager");
  // Lines are joined by a newline with none at the end; the empty first line survives as the
  // leading newline.
  EXPECT_EQ(Text(stored, "Body"), "\ndone\nat 3");
  EXPECT_EQ(Text(stored, std::string(kItemLevel)), "2");
  EXPECT_EQ(Text(stored, std::string(kItemCallerId)), "555-0100");
  EXPECT_EQ(Text(stored, std::string(kItemUser)), "ops");

  site.Route();
  std::vector<host::StoredMessage> sky = site.Messages("sky.box");
  ASSERT_EQ(sky.size(), 1u);
  EXPECT_EQ(sky[0].recipients, (std::vector<std::string>{"5550001@sky.pager", "5550002:12@sky.pager"}));
  EXPECT_EQ(sky[0].subject, "Backup");
  EXPECT_EQ(Text(FirstNote("sky.box"), std::string(kItemLevel)), "2");
  EXPECT_EQ(site.Messages("other.box").size(), 1u);

  // Without a sender the mail has no originator: its reports go nowhere.
  mail.from.clear();
  ASSERT_EQ(backend.Submit(mail, &reason), 0) << reason;
  site.Route();
  // The first page is still in sky.box, so the second is at index 1. at() throws if it never
  // arrived, where [] would read past the end.
  EXPECT_EQ(site.Messages("sky.box").at(1).from, "");
}

TEST(HostBackendTest, AMailboxThatCannotBeWrittenIsReported) {
  host::MailInstallation site;
  std::filesystem::remove(site.DataPath("mail.box"));
  // A directory in the file's place makes the open fail even for root, whom file permissions would
  // not stop.
  std::filesystem::create_directory(site.DataPath("mail.box"));
  HostBackend backend("");
  PageMail mail;
  mail.to = {"1@sky.pager"};
  mail.body = {"x"};
  std::string reason;
  EXPECT_NE(backend.Submit(mail, &reason), 0);
  EXPECT_FALSE(reason.empty());
}

TEST(HostBackendTest, LoginsAreCheckedAgainstTheUserFileAsItIsNow) {
  host::MailInstallation site;
  const std::string file = site.DataPath("snpp.users");
  // The file does not exist yet: building the backend must work without it, and the first login is
  // refused and logged.
  HostBackend backend(file);
  EXPECT_FALSE(backend.CheckLogin("ops", "pw"));
  EXPECT_NE(os::ReadFile(site.DataPath("kivra.log"))
                .find("SNPP: the user file " + file +
                      " cannot be read: it is missing or not readable"),
            std::string::npos);

  // The comment line in front checks that the reader passes over lines that hold no user.
  os::WriteFile(file, "# users\n" + SetUserLine("", "ops", HashPassword("old pw")));
  EXPECT_TRUE(backend.CheckLogin("ops", "old pw"));
  EXPECT_TRUE(backend.CheckLogin("OPS", "old pw"));
  EXPECT_FALSE(backend.CheckLogin("ops", "old"));
  EXPECT_FALSE(backend.CheckLogin("root", "old pw"));

  // A new password takes effect without a restart.
  os::WriteFile(file, SetUserLine(os::ReadFile(file), "ops", HashPassword("new pw")) + "\n");
  // The old password must stop working too, which shows that SetUserLine replaced the user's entry
  // and that the backend did not go on using the text it had read before.
  EXPECT_FALSE(backend.CheckLogin("ops", "old pw"));
  EXPECT_TRUE(backend.CheckLogin("ops", "new pw"));
}

}  // namespace
}  // namespace snpp

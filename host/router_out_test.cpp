// The router's mail for addresses outside the server, through a mail
// command that stands in for the machine's sendmail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/internal/mail.h"
#include "host/mail_test_support.h"
#include "host/router.h"

namespace host {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Runs the router with a shell script as the mail command, so tests can read exactly what would
// have left the machine. The script numbers its calls by the .eml files already in "out": the
// first writes 0.args and 0.eml, the next 1.args and 1.eml, and each exits with the status read
// from the "status" file. Tests steer it by rewriting that file and read the results through Sent.
class RouterOutTest : public ::testing::Test {
 protected:
  RouterOutTest() {
    mail_.AddPerson("Ann Lee", "ann");
    // This domain has a mail file, so its addresses are delivered locally and need no mail
    // command.
    mail_.AddDomain("pager.example", "sky");
    // Keeps each message and its arguments; exits with the status in the
    // file "status".
    const std::string dir = mail_.dir();
    fs::create_directory(dir + "/out");
    // Must exist before the first call, since the script reads its exit status from it.
    os::WriteFile(dir + "/status", "0");
    os::WriteFile(dir + "/sendmail.sh",
              "n=$(ls '" + dir + "/out' | grep -c eml)\n"
              "printf '%s\\n' \"$@\" > '" + dir + "/out/'$n.args\n"
              "cat > '" + dir + "/out/'$n.eml\n"
              "exit $(cat '" + dir + "/status')\n");
    // The command starts with /bin/sh, which is why the expected outcome lines name the shell and
    // not the script.
    EXPECT_EQ(HostSetIniString("Sendmail", "/bin/sh " + dir + "/sendmail.sh -t -i"), 0);
  }

  // What the mail command got, oldest first.
  Strings Sent(const char* extension = ".eml") const {
    Strings out;
    // The numbers have no gaps, so the first missing file ends the list.
    for (int n = 0; fs::exists(mail_.dir() + "/out/" + std::to_string(n) + extension); ++n)
      out.push_back(os::ReadFile(mail_.dir() + "/out/" + std::to_string(n) + extension));
    return out;
  }

  // A message as `kivra deliver` submits mail from outside.
  void Incoming(const std::string& from, const std::string& return_path, const std::string& to) {
    Note note;
    note.Set(Item::Text(kMailItemFromName, from));
    note.Set(Item::TextList(kMailItemSendToName, {to}));
    note.Set(Item::Text(kMailItemSubjectName, "Server down"));
    // This item marks the mail as coming from outside; the tests expect reports to go to this
    // address, not to the name in the From item.
    note.Set(Item::Text(kMailItemReturnPath, return_path));
    ASSERT_EQ(SubmitToMailbox(std::move(note)), 0);
  }

  MailInstallation mail_;
};

// The report is written and sent within the one Route call, because the router makes another pass
// over reports. The last checks show that a second call finds nothing left and starts no second
// command.
TEST_F(RouterOutTest, ReportToAnOutsideSenderLeavesThroughTheMailCommand) {
  Incoming("Kim Park", "kim@outside.example", "Zed Who");
  RouteOutcome outcome = mail_.Route();
  EXPECT_EQ(outcome.sent, 1u);
  EXPECT_EQ(outcome.lines.back(),
            "Sent \"Not delivered: Server down\" from Mail Router to kim@outside.example through "
            "/bin/sh");
  Strings sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Sent(".args")[0], "-t\n-i\n");
  for (const char* line :
       {"From: Mail Router <Mail.Router@Org>\n", "To: kim@outside.example\n",
        "Subject: Not delivered: Server down\n", "Auto-Submitted: auto-replied\n",
        "MIME-Version: 1.0\n", "Content-Type: text/plain; charset=UTF-8\n", "Date: ",
        "\nMessage-Id: <"}) {
    EXPECT_NE(sent[0].find(line), std::string::npos) << line << "\n" << sent[0];
  }
  EXPECT_NE(sent[0].find("  Zed Who: No person named Zed Who in the address book"),
            std::string::npos);
  EXPECT_TRUE(mail_.Messages("mail.box").empty());
  EXPECT_TRUE(mail_.Route().lines.empty());
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(RouterOutTest, FailedCommandKeepsTheMailUntilItSucceedsAndSendsItOnce) {
  os::WriteFile(mail_.dir() + "/status", "75");
  mail_.Send("Ann Lee", "kim@outside.example, 5551234@pager.example", "Lunch");
  // Two failing rounds: the second shows that the pager recipient, delivered in the first, gets no
  // second copy.
  for (int pass = 0; pass < 2; ++pass) {
    RouteOutcome outcome = mail_.Route();
    EXPECT_EQ(outcome.sent, 0u);
    EXPECT_EQ(outcome.waiting, 1u);
    EXPECT_EQ(outcome.lines.back(),
              "Waiting \"Lunch\" from Ann Lee to kim@outside.example: the mail command /bin/sh "
              "exit status 75");
  }
  EXPECT_EQ(mail_.Messages("sky").size(), 1u);  // the pager got it at once
  ASSERT_EQ(mail_.Messages("mail.box").size(), 1u);
  os::WriteFile(mail_.dir() + "/status", "0");
  EXPECT_EQ(mail_.Route().sent, 1u);
  EXPECT_TRUE(mail_.Messages("mail.box").empty());
  EXPECT_EQ(mail_.Route().sent, 0u);
  Strings sent = Sent();
  ASSERT_EQ(sent.size(), 3u);  // two tries that failed, one that went
  // Takes 40 characters from the Message-Id header on; a retry must keep the same id, so that it
  // is recognisable as the same message.
  auto id = [](const std::string& m) { return m.substr(m.find("Message-Id:"), 40); };
  EXPECT_EQ(id(sent[0]), id(sent[2]));
  EXPECT_EQ(mail_.Messages("sky").size(), 1u);
  // A command that cannot be started keeps it waiting too.
  EXPECT_EQ(HostSetIniString("Sendmail", mail_.dir() + "/nosuch -t"), 0);
  mail_.Send("Ann Lee", "kim@outside.example", "Again");
  EXPECT_EQ(mail_.Route().waiting, 1u);
  EXPECT_EQ(mail_.Messages("mail.box").size(), 1u);
}

// Only Ann Lee is in the address book, so her mail alone must go out without an Auto-Submitted
// header.
TEST_F(RouterOutTest, AMessageSaysWhoSentIt) {
  const struct {
    const char* from;
    const char* from_line;
    const char* auto_submitted;
  } cases[] = {
      {"Ann Lee", "From: Ann Lee <Ann.Lee@Org>\n", nullptr},
      {"Pager Gateway Daemon", "From: Pager Gateway Daemon <Pager.Gateway.Daemon@Org>\n",
       "Auto-Submitted: auto-generated\n"},
      {"ops@hub.example", "From: ops@hub.example\n", "Auto-Submitted: auto-generated\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    mail_.Send(c.from, "kim@outside.example", "Note");
    mail_.Route();
    // The script's files stay across the cases, so the newest message is the last.
    const std::string sent = Sent().back();
    EXPECT_NE(sent.find(c.from_line), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Auto-Submitted") != std::string::npos, c.auto_submitted != nullptr);
    if (c.auto_submitted != nullptr) {
      EXPECT_NE(sent.find(c.auto_submitted), std::string::npos);
    }
  }
  // A reply to the address Ann's mail went out with reaches her.
  mail_.Send("kim@outside.example", "Ann.Lee@Org", "Re: Note");
  mail_.Route();
  EXPECT_EQ(mail_.Messages("ann").size(), 1u);
}

TEST_F(RouterOutTest, MailFromOutsideIsNeverSentOnAndBouncesGetNoReport) {
  // Relaying is refused: the sender hears of it, the third party does not.
  Incoming("Kim Park", "kim@outside.example", "eve@elsewhere.example");
  mail_.Route();
  Strings sent = Sent();
  // One message in all: the report to Kim. A relayed message to the third party would make it two.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("To: kim@outside.example\n"), std::string::npos);
  EXPECT_NE(sent[0].find("eve@elsewhere.example: No route to the domain elsewhere.example"),
            std::string::npos);
  // A bounce ("<>") that cannot be delivered is dead mail, reported nowhere.
  Incoming("Mail Delivery System", "<>", "Zed Who");
  RouteOutcome outcome = mail_.Route();
  EXPECT_EQ(outcome.dead, 1u);
  // Still the report from the first part; the bounce started no command.
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(mail_.Messages("mail.box").size(), 1u);
}

}  // namespace
}  // namespace host

/*
 * Checks the text of outgoing mail, the addresses put into it, and the running of the mail
 * command. The MailOutTest cases work on strings alone and send nothing; the MailCommandTest case
 * starts real processes, most of them through /bin/sh, and compares how each run is described.
 */
#include "host/mail_out.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/mail_command.h"

namespace host {
namespace {

// The header lines of a message (before the first empty line).
std::string Header(const std::string& message) {
  // Adding 1 keeps the newline of the last header line, so whole lines can be searched for.
  // Without an empty line npos + 1 wraps to 0 and the result is "".
  return message.substr(0, message.find("\n\n") + 1);
}

TEST(MailOutTest, ReportIsACompleteMessage) {
  OutgoingMail mail;
  mail.from_name = "Mail Router";
  mail.from_address = "Mail.Router@hub.example";
  mail.to = {"ann@outside.example", "bob@outside.example"};
  mail.subject = "Not delivered: Grüße";
  // The missing final newline and the dash outside ASCII are deliberate inputs: the expected text
  // ends in "\n" and holds the dash as its three UTF-8 bytes, =E2=80=93.
  mail.body = "Your message was not delivered to:\n  5550666@pager.example: Rejected – ok";
  mail.auto_submitted = "auto-replied";
  mail.message_id = "0123abcd@hub.example";
  mail.date = "2026-12-01 10:30:00";
  const std::string text = FormatOutgoingMail(mail);
  const std::string header = Header(text);
  // Each line is searched for on its own, so the order of the headers is left open. The Date line
  // stops before the zone offset, which depends on the machine.
  for (const char* line :
       {"From: Mail Router <Mail.Router@hub.example>\n",
        "To: ann@outside.example, bob@outside.example\n",
        "Subject: Not delivered: =?UTF-8?B?R3LDvMOfZQ==?=\n",
        "Message-Id: <0123abcd@hub.example>\n",
        "MIME-Version: 1.0\n", "Auto-Submitted: auto-replied\n",
        "Content-Type: text/plain; charset=UTF-8\n",
        "Content-Transfer-Encoding: quoted-printable\n", "Date: Tue, 01 Dec 2026 10:30:00 "}) {
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  }
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_NE(text.find("\n\nYour message was not delivered to:\n"
                      "  5550666@pager.example: Rejected =E2=80=93 ok\n"),
            std::string::npos)
      << text;
}

// Line breaks in the name and the subject become blanks, so "Bcc:" stays inside the value of its
// header and never starts a line.
TEST(MailOutTest, NoHeaderCanBeAddedThroughTheSubjectOrName) {
  OutgoingMail mail;
  mail.from_name = "Eve\r\nBcc: victim@example.com";
  mail.from_address = "eve@hub.example";
  mail.to = {"ann@outside.example"};
  mail.subject = "Hi\nBcc: victim@example.com\n\nforged body";
  mail.body = "text";
  mail.message_id = "1@hub.example";
  const std::string header = Header(FormatOutgoingMail(mail));
  EXPECT_EQ(header.find("\nBcc:"), std::string::npos) << header;
  // The first and the last match are the same, so the word occurs at most once in the header.
  EXPECT_EQ(header.find("forged"), header.rfind("forged")) << header;
  EXPECT_EQ(header.find("Auto-Submitted"), std::string::npos);
}

// "$(id)@outside.example" is refused because parentheses enclose a comment: the address left
// without it is not found in the recipient as written. "a@b, c@d" fails for being two addresses.
TEST(MailOutTest, OutsideAddressesAndUserNames) {
  const struct {
    const char* recipient;
    const char* address;
  } cases[] = {
      {"ann@outside.example", "ann@outside.example"},
      {" Ann Lee <ann@outside.example> ", "ann@outside.example"},
      {"x|y&z@outside.example", "x|y&z@outside.example"},
      {"ann@", ""},
      {"@outside.example", ""},
      {"a@b, c@d", ""},
      {"ann@outside.example\nBcc: v@x", ""},
      {"$(id)@outside.example", ""},
      {"Ann Lee", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(OutsideAddress(c.recipient), c.address) << c.recipient;
  EXPECT_EQ(AddressUserName("Pager Gateway Daemon"), "Pager.Gateway.Daemon");
  EXPECT_EQ(AddressUserName(" O'Neil, Pat (ops) "), "O'Neil.Pat.ops");
  // Quotes and dots are all separators, so nothing remains and the fallback name is used.
  EXPECT_EQ(AddressUserName("\"..\""), "postmaster");
}

// The echo case prints "$(id)" and the backquotes unchanged, which shows that no shell expands the
// arguments.
TEST(MailCommandTest, RunsWithoutAShellAndTellsHowItEnded) {
  const std::string input(300000, 'x');  // more than a pipe holds
  const struct {
    std::vector<std::string> command;
    bool ok;
    std::string described;
  } cases[] = {
      {{"/bin/sh", "-c", "cat >/dev/null; echo queued"}, true, "exit status 0: queued"},
      {{"/bin/sh", "-c", "echo 'mail queue full' >&2; exit 75"}, false,
       "exit status 75: mail queue full"},
      // Stops reading at once: no SIGPIPE ends the caller.
      {{"/bin/sh", "-c", "exit 0"}, true, "exit status 0"},
      {{"/bin/sh", "-c", "kill -9 $$"}, false, "ended by signal 9"},
      {{"/nonexistent/sendmail", "-t"}, false,
       "cannot be started: /nonexistent/sendmail: No such file or directory"},
      // A process left behind holding the output does not hold up the caller.
      {{"/bin/sh", "-c", "cat >/dev/null; sleep 5 & exit 0"}, true, "exit status 0"},
      {{"echo", "$(id)", ";", "`id`"}, true, "exit status 0: $(id) ; `id`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.back());
    // Three seconds is less than the 5 that the process left behind sleeps, so waiting for it
    // would fail the case.
    const auto start = std::chrono::steady_clock::now();
    MailCommandRun run = RunMailCommand(c.command, input, 20000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(run.ok(), c.ok);
    EXPECT_EQ(run.Describe(), c.described);
  }
  // With exec the sleep takes the place of the shell, so there is one process to stop when the
  // limit runs out.
  MailCommandRun slow = RunMailCommand({"/bin/sh", "-c", "exec sleep 30"}, "", 200);
  EXPECT_TRUE(slow.timed_out);
  EXPECT_EQ(slow.Describe(), "did not end in time and was stopped");
}

}  // namespace
}  // namespace host

// The SNPP dialogue without sockets: a session against a fake backend.
#include "tools/snpp/session.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace snpp {
namespace {

// Stands in for the server: the domain of an address decides the lookup result, and mails, log
// lines and looked-up addresses are kept for the tests to inspect.
class FakeBackend : public Backend {
 public:
  ServiceCheck FindService(std::string_view address) override {
    // Recorded before the result is chosen, so refused addresses can be inspected as well.
    checked.emplace_back(address);
    // An empty ServiceCheck means kFound, the default of its result. Both spellings are listed
    // because ends_with minds the case and the session passes the domain on as typed.
    if (address.ends_with("@sky.pager") || address.ends_with("@SKY.PAGER")) return {};
    if (address.ends_with("@broken")) return {ServiceCheck::kFailed, "the book is locked"};
    return {ServiceCheck::kNoService, "no paging service for " + std::string(address)};
  }
  bool IsAddress(std::string_view sender) override { return addresses.count(std::string(sender)) > 0; }
  bool CheckLogin(std::string_view user, std::string_view password) override {
    // The blank in the password shows that Login hands over the whole rest of the line, not just
    // its second word.
    return user == "ops" && password == "s3cret word";
  }
  HostStatus Submit(const PageMail& mail, std::string* reason) override {
    // Any nonzero status makes Submit fail before the mail is kept, so mails holds just the stored
    // ones.
    if (fail_submit != 0) {
      *reason = "Busy";
      return fail_submit;
    }
    mails.push_back(mail);
    return 0;
  }
  void Log(std::string_view line) override { log.emplace_back(line); }

  // "ops" is a login name as well as an address, so a logged-in user can become the sender.
  std::set<std::string> addresses{"Ann Lee", "ops"};
  HostStatus fail_submit = 0;
  std::vector<PageMail> mails;
  std::vector<std::string> log, checked;
};

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() { options_.default_domain = "sky.pager"; }

  // Replaces the session but keeps the backend, so mails and log lines add up over several calls.
  // The session copies options_, so a test that changes them must call Open afterwards. open_ is
  // not set back to true.
  Session& Open(bool loopback = true) {
    session_ = std::make_unique<Session>(backend_, options_, "127.0.0.1:4711", loopback);
    return *session_;
  }
  // The replies to the lines, each without its line end, joined by "|".
  std::string Say(std::initializer_list<std::string_view> lines) {
    // Opens a loopback session on first use; later calls go on with the same one, which lets a
    // test split a dialogue into steps.
    if (!session_) Open();
    std::string out;
    // Line stands before open_ so that it runs for every line; the other way round, && would skip
    // the lines after a close. Once false, open_ stays false.
    for (std::string_view l : lines) open_ = session_->Line(l, &out) && open_;
    return Codes(out);
  }
  static std::string Codes(const std::string& out) {
    std::string joined;
    // Turns "a\r\nb\r\n" into "a|b". The loop relies on each reply ending in "\r\n", which
    // Session::Reply adds.
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find("\r\n", at);
      joined += (joined.empty() ? "" : "|") + out.substr(at, end - at);
      at = end + 2;
    }
    return joined;
  }

  // Declared before session_ and therefore destroyed after it, because the session holds a
  // reference to the backend.
  FakeBackend backend_;
  SessionOptions options_;
  std::unique_ptr<Session> session_;
  bool open_ = true;
};

TEST_F(SessionTest, GreetsAndSendsOnePageAsOneMail) {
  EXPECT_EQ(Open().Greeting(), "220 SNPP (V3) Gateway Ready (snpp 1.12)\r\n");
  EXPECT_EQ(Say({"PAGE 5550001", "MESS Disk /var is full", "SEND", "QUIT"}),
            "250 Pager ID Accepted|250 Message OK|250 Message Sent Successfully|221 OK, Goodbye");
  EXPECT_FALSE(open_);
  ASSERT_EQ(backend_.mails.size(), 1u);
  const PageMail& m = backend_.mails[0];
  EXPECT_EQ(m.to, std::vector<std::string>{"5550001@sky.pager"});
  EXPECT_EQ(m.body, std::vector<std::string>{"Disk /var is full"});
  // With neither a login nor a caller id there is no candidate for the sender, so the field stays
  // empty.
  EXPECT_EQ(m.from, "");
  EXPECT_EQ(m.subject, "");
  // Comparing the whole log also shows that an accepted PAGE and QUIT write no line of their own.
  EXPECT_EQ(backend_.log, std::vector<std::string>{
                              "SNPP: page from 127.0.0.1:4711 (no login) to 5550001@sky.pager "
                              "accepted for the gateway"});
}

TEST_F(SessionTest, SeveralPagersAndTheLevel2ItemsMakeOneMail) {
  // Mixes spellings of the commands, a domain in capitals, a pager password and a repeated pager.
  // The repeat is the third PAGE: it gets the same 250, but the mail has two recipients.
  EXPECT_EQ(Say({"PAGEr 5550001", "page 5550002@SKY.PAGER 1234", "PAGE 5550001", "SUBJ Backup",
                 "LEVE 03", "CALL Ann Lee", "MESSAGE done", "SEND"}),
            "250 Pager ID Accepted|250 Pager ID Accepted|250 Pager ID Accepted|"
            "250 Message Subject OK|250 OK, Service Level Accepted|250 Caller ID Accepted|"
            "250 Message OK|250 Message Sent Successfully");
  ASSERT_EQ(backend_.mails.size(), 1u);
  const PageMail& m = backend_.mails[0];
  // The pager password goes with the PIN as the gateway's access code; a
  // pager named twice is paged once.
  EXPECT_EQ(m.to, (std::vector<std::string>{"5550001@sky.pager", "5550002:1234@SKY.PAGER"}));
  EXPECT_EQ(m.subject, "Backup");
  // "03" went through a number and back, which drops the zero.
  EXPECT_EQ(m.level, "3");
  EXPECT_EQ(m.caller_id, "Ann Lee");
  EXPECT_EQ(m.from, "Ann Lee");
  // The log and the service lookup never see the pager password.
  EXPECT_EQ(backend_.log.back(),
            "SNPP: page from 127.0.0.1:4711 (no login) to 5550001@sky.pager, "
            "5550002@SKY.PAGER accepted for the gateway");
  for (const std::string& c : backend_.checked) EXPECT_EQ(c.find("1234"), std::string::npos) << c;

  // SEND ended the transaction: the next one starts empty.
  EXPECT_EQ(Say({"SEND"}), "503 Error, Pager ID or Message Incomplete");
}

TEST_F(SessionTest, TheSenderIsTheLoginOrTheCallerIdWhenMailReachesIt) {
  struct Case {
    const char* label;
    std::vector<std::string_view> lines;
    const char* from;
  };
  const Case cases[] = {
      {"caller id that is an address", {"CALL Ann Lee"}, "Ann Lee"},
      {"caller id that is no address", {"CALL 555-0100"}, ""},
      {"login that is an address", {"LOGI ops s3cret word"}, "ops"},
      // The login is the checked identity: a caller id does not replace it.
      {"login and caller id", {"LOGI ops s3cret word", "CALL Ann Lee"}, "ops"},
  };
  for (const Case& c : cases) {
    // The backend outlives each session, so the mail of the previous case must go before the count
    // of one below can hold.
    backend_.mails.clear();
    Open();
    std::string out;
    // Calls Line directly, as the replies are of interest only when the mail is missing; then they
    // are printed with the label.
    for (std::string_view l : c.lines) session_->Line(l, &out);
    for (std::string_view l : {"PAGE 1", "MESS x", "SEND"}) session_->Line(l, &out);
    ASSERT_EQ(backend_.mails.size(), 1u) << c.label << ": " << out;
    EXPECT_EQ(backend_.mails[0].from, c.from) << c.label;
  }
}

TEST_F(SessionTest, DataTakesLinesUpToADotAndUnstuffsThem) {
  EXPECT_EQ(Say({"PAGE 1", "DATA", "First line", "..leading dot", "", ".", "SEND"}),
            "250 Pager ID Accepted|354 Begin Input; End with <CRLF>'.'<CRLF>|250 Message OK|"
            "250 Message Sent Successfully");
  ASSERT_EQ(backend_.mails.size(), 1u);
  // Of the two leading dots one is removed, and the empty line before the final "." is kept as a
  // line of the body.
  EXPECT_EQ(backend_.mails[0].body, (std::vector<std::string>{"First line", ".leading dot", ""}));
  // Commands inside DATA are text.
  EXPECT_EQ(Say({"PAGE 1", "DATA", "QUIT", ".", "MESS again", "DATA"}),
            "250 Pager ID Accepted|354 Begin Input; End with <CRLF>'.'<CRLF>|250 Message OK|"
            "503 ERROR, Message Already Entered|503 ERROR, Message Already Entered");
  // Had QUIT been run as a command inside DATA, open_ would now be false.
  EXPECT_TRUE(open_);
}

TEST_F(SessionTest, AMessageOverTheLimitIsRefusedWholeNeverCut) {
  options_.limits.max_message = 10;
  Open();
  // The text has 11 characters, one more than allowed.
  EXPECT_EQ(Say({"MESS 12345678901"}), "552 Error, Message Too Long: at most 10 characters");
  // The sizes run 5, then 5 + 1 + 4 = 10, then 10 + 1 + 4 = 15, so "more" breaks the limit and the
  // earlier lines go too. SEND then finds a pager but no message. That refused SEND keeps the
  // pager, which is why the next block needs no PAGE.
  EXPECT_EQ(Say({"DATA", "12345", "6789", "more", ".", "PAGE 1", "SEND"}),
            "354 Begin Input; End with <CRLF>'.'<CRLF>|"
            "552 Error, Message Too Long: at most 10 characters|250 Pager ID Accepted|"
            "503 Error, Pager ID or Message Incomplete");
  // Exactly the limit passes: "12345\n6789" is 10 characters.
  EXPECT_EQ(Say({"DATA", "12345", "6789", ".", "SEND"}),
            "354 Begin Input; End with <CRLF>'.'<CRLF>|250 Message OK|250 Message Sent Successfully");
  // A line longer than the server's line limit: MESS is a message too long,
  // inside DATA the same at its end, anything else a line too long.
  std::string out;
  // The text is short on purpose: LongLine does not measure it but relies on the caller having
  // found the line too long.
  EXPECT_TRUE(session_->LongLine("MESS aaaaaaaa", &out));
  EXPECT_TRUE(session_->Line("DATA", &out));
  // Gives no reply of its own; the refusal comes with the "." that follows, so four replies are
  // expected from five calls.
  EXPECT_TRUE(session_->LongLine("aaaaaaaa", &out));
  EXPECT_TRUE(session_->Line(".", &out));
  EXPECT_TRUE(session_->LongLine("PAGE aaaaaaaa", &out));
  EXPECT_EQ(Codes(out),
            "552 Error, Message Too Long: at most 10 characters|"
            "354 Begin Input; End with <CRLF>'.'<CRLF>|"
            "552 Error, Message Too Long: at most 10 characters|"
            "500 Error, Line Too Long: at most 4096 characters");
}

TEST_F(SessionTest, RepliesToSingleCommands) {
  struct Case {
    std::string_view line, reply;
  };
  const Case cases[] = {
      {"PAGE", "550 Error, Invalid Pager ID: give a PIN"},
      {"PAGE 555,0001", "550 Error, Invalid Pager ID: \"555,0001\" is not a PIN: use letters, "
                        "digits, \".\", \"-\", \"_\" and one \"@\""},
      {"PAGE 1@a@b", "550 Error, Invalid Pager ID: \"1@a@b\" is not a PIN: use letters, "
                     "digits, \".\", \"-\", \"_\" and one \"@\""},
      {"PAGE 5550001 12:34", "550 Error, Invalid Pager ID: the pager password is letters and "
                             "digits, at most 20"},
      {"PAGE 5550001@nowhere", "550 Error, Invalid Pager ID: no paging service for 5550001@nowhere"},
      {"PAGE 5550001@broken", "554 Error, failed: the book is locked; try again later"},
      {"PAGE 555-0001", "250 Pager ID Accepted"},
      {"MESS", "550 ERROR, Invalid Message: it is empty"},
      {"SEND", "503 Error, Pager ID or Message Incomplete"},
      {"RESE", "250 RESET OK"},
      {"SUBJ", "550 Error, Invalid Subject: it is empty"},
      {"CALL", "550 Error, Invalid Caller ID: it is empty"},
      {"LEVE 11", "250 OK, Service Level Accepted"},
      {"LEVE 12", "550 Error, Invalid Service Level: give 0 to 11"},
      {"LEVE high", "550 Error, Invalid Service Level: give 0 to 11"},
      {"HOLD 991231235959", "500 Command Not Implemented: this gateway has no queue for delayed "
                            "pages (HOLDuntil)"},
      {"ALER 1", "500 Command Not Implemented: this gateway has no alert override (ALERt)"},
      {"COVE 2", "500 Command Not Implemented: this gateway has no alternate coverage (COVErage)"},
      {"ping 5550001", "500 Command Not Implemented: PING is not supported by this gateway"},
      {"LOGI ops wrong", "550 Error, Invalid Login or Password"},
      {"PAGERS 1", "500 Command Not Implemented, Try Again"},
      {"PAG 1", "500 Command Not Implemented, Try Again"},
      {"", "500 Command Not Implemented, Try Again"},
  };
  for (const Case& c : cases) {
    // A new session for each case keeps a stored pager, a message or the error count of one case
    // from changing the reply of the next.
    Open();
    EXPECT_EQ(Say({c.line}), c.reply) << c.line;
  }
}

TEST_F(SessionTest, ABarePinNeedsADefaultDomain) {
  options_.default_domain.clear();
  Open();
  // The bare PIN has valid characters and fails only for want of a domain; the second one brings
  // its own and needs no default.
  EXPECT_EQ(Say({"PAGE 5550001", "PAGE 5550001@sky.pager"}),
            "550 Error, Invalid Pager ID: give PIN@DOMAIN: this gateway has no default paging "
            "service|250 Pager ID Accepted");
}

TEST_F(SessionTest, GarbageIsAnsweredAndEndsTheSessionAfterFiveErrors) {
  // Refused commands of the protocol are not the client's errors.
  EXPECT_EQ(Say({"xyzzy", "ALER 1", "PING 1", "\x01\x02", "GET / HTTP/1.0", "Host: x"}),
            "500 Command Not Implemented, Try Again|"
            "500 Command Not Implemented: this gateway has no alert override (ALERt)|"
            "500 Command Not Implemented: PING is not supported by this gateway|"
            "500 Command Not Implemented, Try Again|500 Command Not Implemented, Try Again|"
            "500 Command Not Implemented, Try Again");
  // Four of the six lines count: "xyzzy", the two control characters, "GET" and "Host:". ALER and
  // PING do not, so the limit of five is not yet reached.
  EXPECT_TRUE(open_);
  // The fifth counted error gets its usual reply first and then the closing one.
  EXPECT_EQ(Say({"User-Agent: y"}), "500 Command Not Implemented, Try Again|421 Too Many Errors, Goodbye");
  EXPECT_FALSE(open_);
  EXPECT_EQ(backend_.log.back(),
            "SNPP: client 127.0.0.1:4711 (no login) disconnected after too many errors");
}

TEST_F(SessionTest, ThreeWrongPasswordsEndTheSessionAndNoPasswordIsLogged) {
  EXPECT_EQ(Say({"LOGI ops guess1", "LOGI ops guess2"}),
            "550 Error, Invalid Login or Password|550 Error, Invalid Login or Password");
  EXPECT_TRUE(open_);
  // The line feed is not a blank, so SplitWord keeps "op\ns" together as the name. This is the
  // third failure, the default limit.
  EXPECT_EQ(Say({"LOGI op\ns guess3"}),
            "550 Error, Invalid Login or Password|421 Too Many Errors, Goodbye");
  EXPECT_FALSE(open_);
  EXPECT_EQ(backend_.log[0], "SNPP: login of ops from 127.0.0.1:4711 refused");
  // Control characters of the client's text never reach the log as such.
  EXPECT_EQ(backend_.log[2], "SNPP: login of op?s from 127.0.0.1:4711 refused");
  // The three passwords all contain "guess" and the names do not, so one search covers them.
  for (const std::string& line : backend_.log) EXPECT_EQ(line.find("guess"), std::string::npos);
}

TEST_F(SessionTest, FromAnotherMachineLoginComesBeforePager) {
  Open(/*loopback=*/false);
  // The same PAGE is refused before the login and accepted after it.
  EXPECT_EQ(Say({"PAGE 1", "LOGIn ops s3cret word", "PAGE 1", "MESS x", "SEND"}),
            "503 Error, Login Required: give LOGIn before PAGEr|250 Login Accepted|"
            "250 Pager ID Accepted|250 Message OK|250 Message Sent Successfully");
  // The login is the first log line because a PAGE refused for want of a login returns before
  // anything is logged.
  EXPECT_EQ(backend_.log[0], "SNPP: user ops logged in from 127.0.0.1:4711");
  EXPECT_EQ(backend_.log[1],
            "SNPP: page from 127.0.0.1:4711 (user ops) to 1@sky.pager accepted for the gateway");
  EXPECT_EQ(backend_.mails.at(0).user, "ops");

  options_.login_required = true;
  // The new session starts without a user, so the login made above does not carry over, and
  // loopback no longer exempts the client.
  Open(/*loopback=*/true);
  EXPECT_EQ(Say({"PAGE 1"}), "503 Error, Login Required: give LOGIn before PAGEr");
}

TEST_F(SessionTest, PagersPerPageAreLimited) {
  options_.limits.max_pagers = 2;
  Open();
  // All three PINs would be found by the backend, so the last refusal comes from the limit alone.
  EXPECT_EQ(Say({"PAGE 1", "PAGE 2", "PAGE 3"}),
            "250 Pager ID Accepted|250 Pager ID Accepted|"
            "552 Maximum Entries Exceeded: at most 2 pagers per page");
}

TEST_F(SessionTest, APageThatCannotBeStoredIsRefusedAndMayBeSentAgain) {
  backend_.fail_submit = 263;
  EXPECT_EQ(Say({"PAGE 1", "MESS x", "SEND"}),
            "250 Pager ID Accepted|250 Message OK|"
            "554 Error, failed: the page could not be stored (Busy)");
  EXPECT_EQ(backend_.log.back(),
            "SNPP: page from 127.0.0.1:4711 (no login) to 1@sky.pager not stored: Busy");
  backend_.fail_submit = 0;
  // SEND alone is enough, since the failed attempt left the pager and the message in place. The
  // count of one below shows that the failure stored nothing.
  EXPECT_EQ(Say({"SEND"}), "250 Message Sent Successfully");
  EXPECT_EQ(backend_.mails.size(), 1u);
}

TEST_F(SessionTest, ResetForgetsTheTransactionButNotTheLogin) {
  Open(/*loopback=*/false);
  // SEND after RESE shows the transaction is gone. The last PAGE shows the login is not: this
  // client is not on loopback and would otherwise get the 503 for a missing login.
  EXPECT_EQ(Say({"LOGI ops s3cret word", "PAGE 1", "MESS x", "RESE", "SEND", "PAGE 2"}),
            "250 Login Accepted|250 Pager ID Accepted|250 Message OK|250 RESET OK|"
            "503 Error, Pager ID or Message Incomplete|250 Pager ID Accepted");
}

TEST_F(SessionTest, HelpListsTheCommandsIn214LinesEndedBy250) {
  std::string help = Say({"HELP"});
  // Searching backwards from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(help.rfind("214 ", 0), 0u);
  EXPECT_NE(help.find("214 A PIN without @<domain> goes to the default paging service "
                      "(sky.pager)."),
            std::string::npos);
  EXPECT_TRUE(help.ends_with("|250 End of Help Information")) << help;
}

TEST(PagerAddressTest, GivesTheMailAddressOfAPager) {
  struct Case {
    std::string_view pin, password, domain, address;
  };
  // The third case shows the order PIN, ":", password, "@", domain. The last one shows that an
  // empty default does no harm when the PIN names its domain.
  const Case cases[] = {
      {"5550001", "", "sky.pager", "5550001@sky.pager"},
      {"5550001@other.pager", "", "sky.pager", "5550001@other.pager"},
      {"555-0001", "AB12", "sky.pager", "555-0001:AB12@sky.pager"},
      {"5550001@x", "", "", "5550001@x"},
  };
  for (const Case& c : cases) {
    std::string address, reason;
    EXPECT_TRUE(PagerAddress(c.pin, c.password, c.domain, &address, &reason)) << c.pin << reason;
    EXPECT_EQ(address, c.address);
  }
  std::string address, reason;
  // In order: no PIN, no domain after "@", a blank, a ":", a "/", a blank in the domain, and 33
  // characters where kMaxPin allows 32. "1@" fails although a default domain is given, because the
  // default serves only a PIN without "@".
  for (std::string_view bad : {"@sky", "1@", "1 2", "1:2", "1/2", "1@a b", "123456789012345678901234567890123"}) {
    EXPECT_FALSE(PagerAddress(bad, "", "sky.pager", &address, &reason)) << bad;
  }
  // 21 digits, one over the limit for a pager password, while the PIN and the domain are valid.
  EXPECT_FALSE(PagerAddress("1", "123456789012345678901", "sky.pager", &address, &reason));
}

}  // namespace
}  // namespace snpp

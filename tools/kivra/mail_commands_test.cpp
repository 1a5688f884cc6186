// End to end: kivra setup, mail send, route and mail list/show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "os/test_support.h"
#include "tools/testing/program_runner.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ProgramResult;

// The fixture creates a fresh installation in a temporary directory and drives the kivra program
// through its command line, so the tests judge exit status, standard output and standard error.
// SetUp puts one person and two pager domains into the address book, each with a mail file, which
// the router later needs to find where a recipient's mail goes. Every command is a separate
// program run that shares nothing with the others but the installation, so the order send, route,
// list matters. ini_ is set before the first run because Kivra passes it on each call, setup
// included.
class MailCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ini_ = tmp_ + "/srv/kivra.ini";
    ASSERT_EQ(Kivra({"setup", tmp_ + "/srv"}).status, 0);
    ASSERT_EQ(Kivra({"doc", "create", "names", "--form", "Person", "FullName=Ann Lee",
                     "MailFile=ann"}).status, 0);
    ASSERT_EQ(Kivra({"doc", "create", "names", "--form", "Domain", "DomainName=PageNet",
                     "MailFile=pagenet"}).status, 0);
    ASSERT_EQ(Kivra({"doc", "create", "names", "--form", "Domain", "DomainName=SkyTel",
                     "MailFile=skytel"}).status, 0);
  }
  ProgramResult Kivra(const std::vector<std::string>& args) {
    return testing_support::RunProgram(KIVRA_BIN_DIR, "kivra", args, ini_, tmp_);
  }

  // temp_ has to stay declared before tmp_: members are initialised in declaration order, and tmp_
  // takes its value from temp_.path().
  os::TempDir temp_{"kivra-mail"};
  std::string tmp_ = temp_.path(), ini_;
};

TEST_F(MailCommandsTest, SendRouteAndListShowWhereTheMailWent) {
  // The recipients cover three cases: two users of one domain, one user of a second domain, and
  // one domain that SetUp never registered.
  ProgramResult sent = Kivra({"mail", "send", "--from", "Ann Lee", "--to",
                              "5551234@PageNet,5559876@PageNet,777@SkyTel,9@Nowhere", "--subject",
                              "Call home", "--body", "Dinner at 7"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.out, "Submitted \"Call home\" from Ann Lee to mail.box\n");

  ProgramResult routed = Kivra({"route"});
  ASSERT_EQ(routed.status, 0) << routed.err;
  // Recipients that share a mail file share one line. The totals count recipients: two at PageNet,
  // one at SkyTel and Ann Lee as receiver of the failure report make 4 delivered, and 9@Nowhere is
  // the 1 not delivered. The report is itself a message, hence 2 routed.
  EXPECT_EQ(routed.out,
            "Delivered \"Call home\" from Ann Lee to 5551234@PageNet, 5559876@PageNet in "
            "pagenet.kvd\n"
            "Delivered \"Call home\" from Ann Lee to 777@SkyTel in skytel.kvd\n"
            "Not delivered \"Call home\" from Ann Lee to 9@Nowhere: No route to the domain "
            "Nowhere: it is not in the address book\n"
            "Delivered \"Not delivered: Call home\" from Mail Router to Ann Lee in ann.kvd\n"
            "Routed 2 message(s): 4 delivered, 1 not delivered, 0 waiting, 0 dead\n");

  ProgramResult listed = Kivra({"mail", "list", "pagenet"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Only the recipients served by this mail file are listed, so 777@SkyTel must not appear here.
  EXPECT_EQ(listed.out,
            "Message 3 from Ann Lee: Call home\n"
            "  5551234@PageNet: Pending\n"
            "  5559876@PageNet: Pending\n"
            "  | Dinner at 7\n");
  ProgramResult json = Kivra({"mail", "list", "ann", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The fields are matched as one run of text, so their order in the JSON is part of the check.
  EXPECT_NE(json.out.find("\"form\":\"Failure Report\",\"from\":\"Mail Router\","
                          "\"subject\":\"Not delivered: Call home\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("9@Nowhere: No route to the domain Nowhere"), std::string::npos);
  // Routing must have emptied the router's mailbox, the undeliverable recipient included.
  EXPECT_EQ(Kivra({"mail", "list", "mail.box"}).out, "");
  ProgramResult shown = Kivra({"mail", "show", "skytel", "3"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("  777@SkyTel: Pending\n\nDinner at 7\n"), std::string::npos)
      << shown.out;
}

TEST_F(MailCommandsTest, SendWithRouteAndABodyFileAskingForAReceipt) {
  std::ofstream(tmp_ + "/body.txt") << "line one\nline two\n";
  ProgramResult sent = Kivra({"mail", "send", "--from", "Ann Lee", "--to", "5551234@PageNet",
                              "--subject", "", "--body-file", tmp_ + "/body.txt", "--receipt",
                              "--route"});
  ASSERT_EQ(sent.status, 0) << sent.err;
  ProgramResult json = Kivra({"mail", "show", "pagenet", "3", "--json"});
  // An empty subject is a value of its own and must get through, unlike a missing --subject.
  EXPECT_NE(json.out.find("\"subject\":\"\""), std::string::npos) << json.out;
  // The closing quote in the pattern shows that the line end at the end of the body file does not
  // reach the listed body.
  EXPECT_NE(json.out.find("\"body\":\"line one\\nline two\""), std::string::npos) << json.out;
}

TEST_F(MailCommandsTest, BadInputIsOneLineOnStandardErrorAndNothingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      {{"mail", "send", "--from", "Ann Lee", "--subject", "x"},
       "kivra: usage: kivra mail send --from NAME --to ADDR[,ADDR...] --subject TEXT [--body "
       "TEXT | --body-file FILE] [--receipt] [--route]\n"},
      {{"mail", "send", "--from", "Ann Lee", "--to", " , ", "--subject", "x"},
       "kivra: no recipient in --to\n"},
      {{"mail", "send", "--from", "Ann Lee", "--to", "a", "--subject", "x", "--body-file",
        tmp_ + "/missing"},
       "kivra: cannot read the body file \"" + tmp_ + "/missing\"\n"},
      {{"mail", "show", "pagenet", "x"}, "kivra: bad message id \"x\"\n"},
      {{"mail", "list", "nosuch"},
       "kivra: cannot open database \"nosuch\": File does not exist\n"},
      {{"mail", "show", "mail.box", "1"}, "kivra: message 1: Message not found in the mail file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProgramResult r = Kivra(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The cases with a bad send must fail before anything is submitted, so the mailbox is still
  // empty after all of them.
  EXPECT_EQ(Kivra({"mail", "list", "mail.box"}).out, "");
}

}  // namespace
